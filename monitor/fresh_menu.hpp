#pragma once

#include <string>
#include <vector>

#include "monitor/monitor_state.hpp"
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
// cycle's, kept in `monitor`. Monitor thread; never throws.
void refresh_menu_readings(MonitorState& monitor, platform::Icon& icon);

}  // namespace tolvek
