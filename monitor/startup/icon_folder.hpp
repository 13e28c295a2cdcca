#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "monitor/base/icon_images.hpp"

namespace tolvek {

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

}  // namespace tolvek
