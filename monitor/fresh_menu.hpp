#pragma once

#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// Whether the menu's readings must follow every cycle. The plain menu keeps
// the texts of its last rebuild (a band change); beside a label or a number
// icon that show the newest reading, a menu that says otherwise reads as a
// fault.
bool fresh_menu_readings_wanted(const Settings& options);

// Once per cycle, after the indication. While fresh readings are wanted and
// the icon is not grey (grey cycles rebuild the menu anyway): has the icon
// update the menu's labels in place when their text differs from the last
// cycle's. Owned by the monitor thread; never throws.
void refresh_menu_readings(platform::Icon& icon);

// Nothing seen yet (tests).
void reset_menu_readings();

}  // namespace tolvek
