#pragma once

#include <filesystem>

namespace tolvek::platform {

// Wall-clock time in seconds, with fraction.
double wall_clock_seconds();

// Starts "Tolvek_scanner.exe" from the working directory (or the search path)
// without waiting for it and without keeping a handle. Failures are silent,
// except that on Linux the first launch that finds no scanner at all writes
// one line to standard error saying where it looked.
void launch_scanner();

// The user's home directory. Throws std::runtime_error when there is none.
std::filesystem::path home_directory();

}  // namespace tolvek::platform
