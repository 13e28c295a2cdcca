#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/local_time.hpp"

namespace tolvek::platform {

// Called first in main, before any thread starts. Tunes this process's own
// environment for the tray (on Linux: no OpenGL in the toolkit); programs it
// starts get the environment as it was before.
void set_up_environment();

// Seconds on a clock that is never set and keeps counting through suspend.
// Only differences mean anything: intervals (scanner launches, stale
// readings, timers) must not stop or jump when the user sets the wall clock.
double monotonic_seconds();

// The local time now, as the user's clock and time zone give it.
LocalTime local_time();

// Starts "Tolvek_scanner.exe" from the working directory (or the search path)
// without waiting for it. Failures are silent, except that on Linux the
// first launch that finds no scanner at all writes one line to standard
// error saying where it looked. Monitor thread only, as are the two below.
void launch_scanner();

// Whether the last launches found the scanner, never waiting: on Linux known
// as soon as a launch returns; on Windows from the command shell's exit
// status once it has ended (9009: no such command), unknown until then.
enum class ScannerFound { unknown, yes, no };
ScannerFound scanner_found();

// Where a user without a scanner should put one: a folder the launch looks
// in first (empty where the search path is the place to advise), and
// whether the search path is worth naming too.
struct ScannerPlace {
  std::filesystem::path folder;
  bool search_path = true;
};
ScannerPlace scanner_place();

// The folders the six icons may be in, in the order to look: the working
// directory, then the folder the program's icons are installed in
// (../share/tolvek-tray from the program on Linux, the program's own folder
// on Windows) when it can be told. Absolute paths.
std::vector<std::filesystem::path> icon_folders();

// Opens `file` (an absolute path) with the user's default program for it,
// without waiting for that program. False when no opener could be started or
// the opener reported a failure.
bool open_with_default_program(const std::filesystem::path& file);

// Tells the user something outside the tray: standard error on Linux, a
// message box on Windows, where the program has no console.
void show_message(const std::string& text);

// Shows what the user asked for on the command line (--help, --version):
// standard output on Linux, a message box on Windows.
void show_information(const std::string& text);

// A line or two saying where the program's documentation is installed.
std::string where_to_read_more();

// The user's home directory. Throws std::runtime_error when there is none.
std::filesystem::path home_directory();

// The program's folder for files it can make again ("Tolvek Tray" in the
// local application data folder on Windows; "tolvek-tray" in the XDG cache
// folder elsewhere). Not created here. Throws std::runtime_error when there
// is none.
std::filesystem::path cache_directory();

}  // namespace tolvek::platform
