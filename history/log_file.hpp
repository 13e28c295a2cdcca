#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/log_line.hpp"

namespace tolvek {

inline constexpr const char* kLogFileName = "Tolvek_history.csv";

// Adds `lines` at the end of the log, with the header first when the file is
// new or empty. Never rewrites what is there. A line longer than kMaxLogLine
// (a key no device has) is left out, as it could not be read back. False
// when the file can't be opened or written.
bool append_log(const std::filesystem::path& path, const std::vector<LogLine>& lines);

// Adds lines at the end of the log as they come, as append_log() does, in
// chunks of bounded size: a minute of a large table is never held whole.
// The file is opened at the first chunk, so no line means no change.
class LogAppender {
 public:
  explicit LogAppender(std::filesystem::path path);
  ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  // The line of `key` with `values` at a time made by iso_local_time().
  void add(std::string_view iso_time, std::string_view key, const LogValues& values);
  // Writes what is left and closes the file. False when it could not be
  // opened or written; lines added after a failure are dropped.
  bool finish();

 private:
  bool write_buffer();

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  bool added_ = false;
  bool failed_ = false;
};

// What reading the log found.
struct LogScan {
  std::size_t lines = 0;    // lines handed on (kept, when trimming)
  std::size_t damaged = 0;  // lines that can't be read
  bool opened = false;
};

// Hands every readable line at or after `since` (UTC seconds) to `take`, in
// file order. The header and blank lines are neither lines nor damage. Memory
// stays bounded whatever the file holds.
LogScan scan_log(const std::filesystem::path& path, std::int64_t since,
                 const std::function<void(LogLine&&)>& take);

// What trimming the log did.
struct LogTrim {
  bool done = false;        // false: the log could not be read or replaced, and is unchanged
  std::size_t damaged = 0;  // damaged lines dropped
};

// Drops the lines older than `oldest` (UTC seconds) and every line that is
// not a whole record, by writing the rest to a new file that replaces the
// log (platform::NewFile, keeping the log's permissions), so the log is
// always either the old or the new file, whole. A log with nothing to drop
// is left untouched.
LogTrim trim_log(const std::filesystem::path& path, std::int64_t oldest);

}  // namespace tolvek
