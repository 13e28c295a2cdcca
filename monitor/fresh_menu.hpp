#pragma once

#include <string>
#include <vector>

#include "monitor/tray_menu.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// What the check compares from one cycle to the next: the labels of the
// menu's own items, the readings lines among them. Submenus are not built:
// the sensors' list would cost as much as the table, and it is built as it
// opens where the readings follow.
std::string menu_readings_text(const std::vector<platform::MenuItem>& menu);

// Once per cycle, after the indication. While fresh readings are wanted and
// the icon is not grey (grey cycles rebuild the menu anyway): has the icon
// update the menu's labels in place when their text differs from the last
// cycle's. Owned by the monitor thread; never throws.
void refresh_menu_readings(platform::Icon& icon);

// Nothing seen yet (tests).
void reset_menu_readings();

}  // namespace tolvek
