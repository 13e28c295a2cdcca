#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvek::simulator {

// The user's home directory from the environment (USERPROFILE, then HOME on
// Windows; HOME elsewhere), or std::nullopt when it is unset or empty.
std::optional<std::filesystem::path> home_from_environment();

// Replaces `target` with `bytes` in one step: the bytes go to a temporary
// file in the same folder, which is then renamed over `target`, so a reader
// sees the old file or the new one, never part of one. A rename refused for
// a moment (a reader holding the file open on Windows) is retried briefly.
// Throws std::runtime_error naming the file on failure; no temporary file is
// left behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvek::simulator
