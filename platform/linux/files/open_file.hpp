#pragma once

#include <chrono>
#include <filesystem>

namespace tolvek::platform {

// open_with_default_program with the time the opener is given to report a
// failure; one still running then counts as having opened the file.
bool open_with_default_program(const std::filesystem::path& file, std::chrono::milliseconds wait);

}  // namespace tolvek::platform
