#pragma once

#include <filesystem>

namespace tolvek::platform {

// Called first in main, before any thread starts. Tunes this process's own
// environment for the tray (on Linux: no OpenGL in the toolkit); programs it
// starts get the environment as it was before.
void set_up_environment();

// Wall-clock time in seconds, with fraction.
double wall_clock_seconds();

// Starts "Tolvek_scanner.exe" from the working directory (or the search path)
// without waiting for it and without keeping a handle. Failures are silent.
void launch_scanner();

// The user's home directory. Throws std::runtime_error when there is none.
std::filesystem::path home_directory();

}  // namespace tolvek::platform
