#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/log_line.hpp"

namespace tolvek {

inline constexpr const char* kLogFileName = "Tolvek_history.csv";

// Adds `lines` at the end of the log, with the header first when the file is
// new or empty. Never rewrites what is there. False when the file can't be
// opened or written.
bool append_log(const std::filesystem::path& path, const std::vector<LogLine>& lines);

// What reading the log found.
struct LogScan {
  std::size_t lines = 0;    // lines handed on (kept, when trimming)
  std::size_t damaged = 0;  // lines that can't be read
  bool opened = false;
};

// Hands every readable line at or after `since` (UTC seconds) to `take`, in
// file order. The header and blank lines are neither lines nor damage.
LogScan scan_log(const std::filesystem::path& path, std::int64_t since,
                 const std::function<void(LogLine&&)>& take);

// Drops the lines older than `oldest` (UTC seconds) by writing the rest to a
// new file beside the log and renaming it over the log, so the log is always
// either the old or the new file, whole. Lines whose time can't be read are
// kept. A log with nothing to drop is left untouched. False when the new file could
// not be written or renamed; the old log is then unchanged.
bool trim_log(const std::filesystem::path& path, std::int64_t oldest);

// The file trim_log writes before renaming it over `path`.
std::filesystem::path trim_temp_path(const std::filesystem::path& path);

}  // namespace tolvek
