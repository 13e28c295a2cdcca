#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/base/icon_images.hpp"
#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// What the alerts keep from one cycle to the next, besides the colour state.
struct AlertState {
  // The band whose alert fell due in quiet hours or a mute; "" when none.
  std::string held;
  // The band of the last alert that fell due, shown or held, and the
  // monotonic time it did: what a repeat raises again.
  std::string last_alert;
  double last_due = 0;
  // An alert fell due and the level has not been back to normal since.
  bool recovery_due = false;
};

// What the [Display] options last put on the icon.
struct GlanceShown {
  std::string followed;  // key of the sensor followed in the last cycle
  std::string label;
  std::string guide;
};

// One icon and what its indication keeps from one cycle to the next. The
// program's icon is the first room; with sensor = each, every shown sensor
// has a room of its own after it. Owned by the monitor thread.
struct Room {
  platform::Icon* icon = nullptr;
  // The sensor the room's icon shows; "" for the program's icon, which
  // follows the selected or the worst sensor.
  std::string key;
  // The band last applied: "grey", "green", ... "red". "green" at the start,
  // so that a first cycle with nothing to show runs the grey handling in full.
  std::string previous_color = "green";
  AlertState alerts;
  GlanceShown glance;
  // The key ("band text") of the number image shown; empty for a gauge.
  std::string shown_number;
  // The icon may show an image its state does not know of: a room's new icon
  // the image it was created with, the program's icon what it showed before
  // the rooms came.
  bool fresh_icon = false;
  // What the room's own icon was created as; empty for the program's.
  std::string id;
  std::string title;
  // A room's own icon; null for the program's. Shared with the event
  // thread's menu actions while they use it.
  std::shared_ptr<platform::Icon> own_icon;
};

// At most this many icons with sensor = each.
inline constexpr std::size_t kMaxRoomIcons = 8;

// The sections whose sensors get an icon of their own with sensor = each,
// as indexes into `sensors`: own_icon on, the first kMaxRoomIcons of them.
std::vector<std::size_t> room_sections(const std::vector<SensorSection>& sensors);

// The icons as the monitor thread keeps them, from one cycle to the next.
struct RoomTable {
  // rooms[0] is the program's icon; rooms[1] to rooms[room_count - 1] the
  // rooms' own icons, in the order they came (the sections' order, a room
  // added to the file last).
  std::array<Room, 1 + kMaxRoomIcons> rooms;
  std::size_t room_count = 1;
  // Each room's band as the menus last showed it.
  std::vector<std::pair<std::string, std::string>> menu_bands;
  // What was said on standard error already.
  bool told_single_icon = false;
  bool told_too_many = false;
  bool told_failure = false;
  // The number images drawn lately, each under its key ("band text"); most
  // recently shown last.
  std::vector<std::pair<std::string, platform::ImagePtr>> number_images;
};

// The program's room, showing on `icon`.
Room& program_room(RoomTable& table, platform::Icon& icon);

// Calls `act` with `icon` and every room icon, from any thread: what every
// icon must do at once, such as withdrawing its alert when alerts are muted.
void for_each_shown_icon(platform::Icon& icon, const std::function<void(platform::Icon&)>& act);

// Whether a room icon shows the sensor of `key`. Monitor thread.
bool has_room(const RoomTable& table, std::string_view key);

// The menu builder of the icon of the room whose sensor is `key`, showing
// each room's band image from `images`.
using RoomMenu = std::function<platform::MenuBuilder(std::string key, IconImages images)>;

// Sets the room icons to those of the settings in force: created in the
// order of the sections, removed when their section goes (or its own_icon
// turns off), the others left as they are. Monitor thread. None when the
// facility shows only one icon, which is said once on standard error. New
// icons start grey, with the menu `room_menu` builds for them.
void follow_rooms(RoomTable& table, platform::Icon& icon, const IconImages& images,
                  const RoomMenu& room_menu);

// Makes the band a room enters known to the menus, before its own menu is
// rebuilt for it; nothing for the program's room. Monitor thread.
void show_room_band(const Room& room, std::string_view band);

// After the rooms' indication: makes their bands known to the menus and,
// where one changed, rebuilds the menus of the other rooms, which show it
// too. Monitor thread.
void follow_room_bands(RoomTable& table);

// The band a room's icon shows ("grey" ... "red"); "grey" for a sensor
// without an icon. Any thread.
std::string room_band(std::string_view key);

// No room icons, every room at its start: at the program's end (the room
// icons go before the program's icon they belong to) and in tests.
void reset_rooms(RoomTable& table);

}  // namespace tolvek
