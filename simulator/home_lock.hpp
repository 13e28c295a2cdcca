#pragma once

#include <filesystem>

namespace tolvek::simulator {

// Takes the lock of the stand-ins writing `home`'s data file, held until
// this process ends, however it ends. False when another stand-in holds it:
// a second one for the same home must not write the same file. A lock that
// can't be made at all (no folder for it) is not a reason to stop: true.
// The lock lives in $XDG_RUNTIME_DIR, else in the cache folder (Linux), or
// is a named mutex of the session (Windows); never in the home itself.
bool lock_home(const std::filesystem::path& home);

}  // namespace tolvek::simulator
