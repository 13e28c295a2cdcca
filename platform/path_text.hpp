#pragma once

#include <filesystem>
#include <string>

namespace tolvek::platform {

// A path as UTF-8 text, for messages and pages: path::string() throws on
// Windows for a name that the code page can't hold.
std::string path_text(const std::filesystem::path& path);

}  // namespace tolvek::platform
