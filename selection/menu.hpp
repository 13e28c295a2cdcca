#pragma once

#include <string>
#include <vector>

#include "devicedata/whole_value.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// The watched sensor's device key, or "" when none is chosen. Replaced whole
// by the selection action on the event thread; read by the monitor.
extern WholeValue<std::string> state;

// Texts the monitor hands the menu: the version line, and the sensor list's
// placeholder while the table is empty ("scanning... come back later..."
// unless the monitor knows better).
struct MenuTexts {
  std::string version;
  std::string placeholder;
};
extern WholeValue<MenuTexts> menu_texts;
MenuTexts default_menu_texts();

std::vector<platform::MenuItem> menu_generator();
std::vector<platform::MenuItem> submenu_generator();

// A check test answering whether `state` equals `key` when evaluated.
std::function<bool(const platform::MenuItem&)> check_state(std::string key);
// The selection action for `key`: sets `state` and remembers it in the
// favourite file.
std::function<void(platform::Icon&, const platform::MenuItem&)> set_state(std::string key);

}  // namespace tolvek
