#pragma once

#include <filesystem>
#include <string>

namespace tolvek {

// The user's home directory; set once at start-up.
extern std::filesystem::path homeDir;
// The home's hash: names what belongs to this home outside its files (the
// claim of one copy per home, the running copy's bus name, the icon's
// GUID). Set once at start-up, right after `homeDir`.
extern std::string homeHash;

}  // namespace tolvek
