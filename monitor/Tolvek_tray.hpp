#pragma once

#include "platform/tray.hpp"

namespace tolvek {

struct MonitorState;

// Start-up: prepares the data and favourite files, creates the icon and runs
// its event loop with `loop`. Returns the process exit status.
int tolvek_tray_main();
// The same with what the monitor thread keeps in `monitor` (its program icon's
// colour, alerts and number image start over), so that tests can look at it.
int tolvek_tray_main(MonitorState& monitor);

// The monitor routine: launches the scanner, reloads the device table and
// applies the CO2 indication every cycle until the icon is hidden.
void loop(platform::Icon& icon);

// Quit: hides the icon (the monitor's signal to end) and stops the event loop.
// Inline, so that the menu's Quit item can call it without linking the
// monitor.
inline void exit_tray(platform::Icon& icon) {
  icon.set_visible(false);
  icon.stop();
}

}  // namespace tolvek
