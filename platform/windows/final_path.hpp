#pragma once

#include <filesystem>
#include <string>

namespace tolvek::platform {

// The path as the file system names the file or folder in the end (links,
// short names and relative parts resolved), in upper case, since Windows
// paths differ by case only in their spelling. The path as given, upper-
// cased, where it can't be opened.
std::wstring folded_final_path(const std::filesystem::path& path);

// The running program's own file, as folded_final_path gives it.
std::wstring folded_program_path();

}  // namespace tolvek::platform
