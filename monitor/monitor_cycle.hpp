#pragma once

#include "monitor/co2_indication.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// Seconds between scanner launches (strictly more must have passed).
inline constexpr double kScannerInterval = 150;
// Seconds between two reloads of the data file.
inline constexpr double kCyclePause = 5;

// The monitor routine behind `loop`. Returns the program's exit status: 1 when
// the icon images could not be loaded (the icon is then hidden and the event
// loop stopped), 0 once the icon has been hidden by Quit.
int run_monitor(platform::Icon& icon);

// Loads the six images from the working directory. Throws std::runtime_error
// naming the first file that could not be loaded.
IconImages load_icon_images();

// Launches the scanner when strictly more than kScannerInterval seconds have
// passed since `startTime`, which then becomes the time after the launch.
void launch_scanner_if_due(double& startTime);

// Reloads the device table, retrying with growing pauses while the data file
// is unreadable. False when the icon was hidden before a read succeeded.
bool reload_until_read(platform::Icon& icon);

// Writes "Tolvek Tray: <what>" as one line to standard error.
void report_error(const char* what);

}  // namespace tolvek
