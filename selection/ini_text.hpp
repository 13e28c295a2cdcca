#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tolvek {

// How a file without a byte order mark is encoded.
enum class IniEncoding {
  // The system's default encoding: files the program writes itself.
  system,
  // UTF-8 where the bytes are UTF-8, else the system's default encoding:
  // files the user writes, since today's editors save UTF-8 without a mark
  // and the keys they name must meet the data file's UTF-8 keys.
  utf8_or_system,
};

// The text of a file meant for the INI reader, as UTF-8: UTF-8 after an
// editor's byte order mark (kept), else as `encoding` says.
// std::nullopt when the file is missing, larger than `max_size` bytes,
// unreadable or not text; `problem` (when given) then says which.
std::optional<std::string> read_ini_text(const std::filesystem::path& path, std::size_t max_size,
                                         std::string* problem = nullptr,
                                         IniEncoding encoding = IniEncoding::system);

}  // namespace tolvek
