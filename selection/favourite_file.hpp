#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// "Tolvek_config.ini" in the home directory; set once at start-up.
extern std::filesystem::path configPath;

inline constexpr const char* kConfigFileName = "Tolvek_config.ini";

// The key stored as entry "MAC" of section "Favorite", or std::nullopt when
// the file is missing, unreadable or holds no such entry.
std::optional<std::string> read_favourite(const std::filesystem::path& path);

// Replaces the file's whole content with the three lines of the favourite
// file. Throws std::runtime_error on failure; never leaves a half-written file.
void write_favourite(const std::filesystem::path& path, std::string_view key);

}  // namespace tolvek
