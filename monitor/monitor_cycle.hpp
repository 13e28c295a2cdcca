#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "monitor/co2_indication.hpp"
#include "platform/tray.hpp"

// Test builds may run the monitor's clock faster so that stories spanning
// several scanner intervals take seconds (tests/e2e); the program is always
// built at 1.
#ifndef TOLVEK_TIME_SCALE
#define TOLVEK_TIME_SCALE 1
#endif

namespace tolvek {

inline constexpr double kTimeScale = TOLVEK_TIME_SCALE;
static_assert(kTimeScale >= 1, "the monitor's clock may only run faster");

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
int run_monitor(platform::Icon& icon);

// The folder the six icons are loaded from: set at start-up; empty (the
// working directory) until then.
extern std::filesystem::path iconDir;

// The first of `folders` that holds grey.png, or none.
std::optional<std::filesystem::path> find_icon_folder(
    const std::vector<std::filesystem::path>& folders);
// The line that says the icons are in none of `folders`, and what to do.
std::string missing_icons_message(const std::vector<std::filesystem::path>& folders);

// Loads the six images from iconDir. Throws std::runtime_error naming the
// first file that could not be loaded.
IconImages load_icon_images();

// Launches the scanner when there was no launch yet or strictly more than
// kScannerInterval seconds have passed since `startTime`, which then becomes
// the time after the launch.
void launch_scanner_if_due(std::optional<double>& startTime);

// Reloads the device table, retrying with growing pauses while the data file
// is unreadable. The retries keep launching the scanner when it is due, and
// once no read has succeeded for more than kStaleReadings seconds they run
// the grey handling, once. False when the icon was hidden before a read
// succeeded.
bool reload_until_read(platform::Icon& icon, const IconImages& images, MonitorTimes& times);

// The settings file, read at start-up (load_settings) and after each cycle's
// sleep (refresh_settings, when it changed). Each read's problems go to
// standard error, at most 20 lines of them.
void load_settings();
void refresh_settings();
// A problem that applying the file in force met (an option that can't work
// on this computer): said on standard error, and told to the desktop with
// the file's own problems until the file is read again.
void tell_settings_problem(const std::string& line);
// After refresh_settings: the problems of a file just read reach the desktop
// too, as one notice (the first problem, "(and N more)") that is withdrawn
// once the file is fixed, and as the menu item of settings_problems_item().
void show_settings_problems(platform::Icon& icon);
// "Settings have problems (open)" while the file in force has problems: opens
// it in the background as `Tolvek_tray --edit-settings` does, and raises a
// notice naming the file when no editor opens.
std::optional<platform::MenuItem> settings_problems_item();
// No problems known, nothing told (tests).
void reset_settings_problems();

// Writes "Tolvek Tray: <what>" as one line to standard error.
void report_error(const char* what);

}  // namespace tolvek
