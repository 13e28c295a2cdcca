#pragma once

#include <vector>

#include "platform/tray.hpp"

namespace tolvek {

// The main-menu builder handed to the tray: the menu of selection/ with the
// version, the followed sensor's readings and the items of the options in
// force (snooze, "Show history", "Settings have problems (open)").
std::vector<platform::MenuItem> tray_menu();

}  // namespace tolvek
