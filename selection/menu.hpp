#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicedata/whole_value.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// The watched sensor's device key, or "" when none is chosen. Replaced whole
// by the selection action on the event thread; read by the monitor.
extern WholeValue<std::string> state;

// What the sensor list says while the table is empty, unless the monitor
// knows better.
inline constexpr const char* kScanningPlaceholder = "scanning... come back later...";

// Looks up the name a sensor's key was given; "" where it has none.
using SensorNames = std::function<std::string(std::string_view key)>;

// What the main menu shows around its own items, handed in by the monitor,
// which knows the version, the sensor the icon follows and the options.
struct MenuContent {
  std::string version;  // the first line, greyed out
  // The sensor whose readings line follows the version; "" for none.
  std::string readings_key;
  // With an icon for each room: a readings line for each of these keys, in
  // this order, in place of readings_key's, and no "Select sensor" (the
  // settings say which sensors have icons).
  std::optional<std::vector<std::string>> room_keys;
  // A sensor's name from the options, "" for none; unset means no names.
  SensorNames sensor_name;
  // The image beside a room's readings line (its band); unset or null: none.
  std::function<platform::ImagePtr(std::string_view key)> room_image;
  // The sensor list's only line while the table is empty.
  std::string placeholder = kScanningPlaceholder;
  // The sensor list is built as it opens (its labels then fresh) rather than
  // with the menu (its labels those of the menu's last rebuild).
  bool sensor_list_when_opened = false;
  // The options' items, between the readings line and "Select sensor".
  std::vector<platform::MenuItem> before_select;
  // Just above "Quit".
  std::vector<platform::MenuItem> before_quit;
};

// The main menu: the version, the readings line (left out when it can't be
// made) or the rooms' lines, `before_select`, "Select sensor" with the
// sensors' submenu (not with rooms), `before_quit` and "Quit".
std::vector<platform::MenuItem> menu_generator(MenuContent content);
// The sensors' submenu, each sensor under its summary line, named by
// `sensor_name` where it gives a name; `placeholder` while there are none.
std::vector<platform::MenuItem> submenu_generator(
    const SensorNames& sensor_name = {}, const std::string& placeholder = kScanningPlaceholder);

// A check test answering whether `state` equals `key` when evaluated.
std::function<bool(const platform::MenuItem&)> check_state(std::string key);
// The selection action for `key`: sets `state` and remembers it in the
// favourite file.
std::function<void(platform::Icon&, const platform::MenuItem&)> set_state(std::string key);

}  // namespace tolvek
