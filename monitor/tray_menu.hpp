#pragma once

#include <string>
#include <vector>

#include "monitor/base/icon_images.hpp"
#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// Whether the menu's readings must follow every cycle. The plain menu keeps
// the texts of its last rebuild (a band change); beside a label or a number
// icon that show the newest reading, a menu that says otherwise reads as a
// fault.
bool fresh_menu_readings_wanted(const Settings& options);

// The main-menu builder handed to the tray: the menu of selection/ with the
// version, the followed sensor's readings and the items of the options in
// force (snooze, "Show history", "Settings have problems (open)").
std::vector<platform::MenuItem> tray_menu();

// The menu builder of the icon of the room whose sensor is `key`: a readings
// line for every room, in the order of their sections, and no "Select
// sensor", each line with its room's band image from `images`; "Show
// history" shows this room's page.
platform::MenuBuilder room_menu(std::string key, IconImages images);

}  // namespace tolvek
