#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvek {

// The text of a file meant for the INI reader, as UTF-8: UTF-8 after an
// editor's byte order mark (kept), else the system's default encoding.
// std::nullopt when the file is missing, larger than `max_size` bytes,
// unreadable or not text; `problem` (when given) then says which.
std::optional<std::string> read_ini_text(const std::filesystem::path& path, std::size_t max_size,
                                         std::string* problem = nullptr);

}  // namespace tolvek
