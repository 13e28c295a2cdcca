#pragma once

#include <optional>

#include "monitor/base/icon_images.hpp"
#include "monitor/base/time_scale.hpp"
#include "monitor/monitor_state.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// Seconds between scanner launches (strictly more must have passed).
inline constexpr double kScannerInterval = 150 / kTimeScale;
// Seconds between two reloads of the data file.
inline constexpr double kCyclePause = 5 / kTimeScale;
// Seconds without a successful read after which the last readings no longer
// describe the room: two scanner launches have not mended the file.
inline constexpr double kStaleReadings = 2 * kScannerInterval;

// What the monitor keeps from one cycle to the next, besides its images.
struct MonitorTimes {
  // Monotonic time of the last scanner launch; none before the first, so the
  // first cycle launches whatever the clock reads.
  std::optional<double> startTime;
  // Monotonic time of the last successful read of the data file, or of the
  // monitor's start before the first.
  double lastRead = 0;
};

// The monitor routine behind `loop`. Returns the program's exit status: 1 when
// the icon images could not be loaded (the icon is then hidden and the event
// loop stopped), 0 once the icon has been hidden by Quit.
int run_monitor(MonitorState& monitor, platform::Icon& icon);

// Launches the scanner when there was no launch yet or strictly more than
// kScannerInterval seconds have passed since `startTime`, which then becomes
// the time after the launch.
void launch_scanner_if_due(std::optional<double>& startTime);

// Reloads the device table, retrying with growing pauses while the data file
// is unreadable. The retries keep launching the scanner when it is due, and
// once no read has succeeded for more than kStaleReadings seconds they run
// the grey handling, once. False when the icon was hidden before a read
// succeeded.
bool reload_until_read(MonitorState& monitor, platform::Icon& icon, const IconImages& images,
                       MonitorTimes& times);

}  // namespace tolvek
