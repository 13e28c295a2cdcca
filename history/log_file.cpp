#include "history/log_file.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/new_file.hpp"

namespace tolvek {

namespace {

constexpr std::size_t kChunk = 1 << 20;
// What LogAppender gathers before it writes.
constexpr std::size_t kAppendChunk = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  const std::wstring wmode(mode, mode + std::char_traits<char>::length(mode));
  return File(_wfopen(path.c_str(), wmode.c_str()));
#else
  return File(std::fopen(path.c_str(), mode));
#endif
}

// True when the file is missing or empty; `ends_in_lf` tells whether its last
// byte ends a line.
bool is_empty(const std::filesystem::path& path, bool& ends_in_lf) {
  ends_in_lf = true;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return true;
  const auto size = in.tellg();
  if (size <= 0) return true;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  in.get(last);
  ends_in_lf = last == '\n';
  return false;
}

// The moment a line starts with, read before the rest so that old lines
// cost little.
std::optional<std::int64_t> line_time(std::string_view line) {
  if (line.size() < 26 || line[25] != ',') return std::nullopt;
  const auto t = parse_iso_local_time(line.substr(0, 25));
  if (!t) return std::nullopt;
  return t->utc_seconds;
}

bool is_header_or_blank(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.empty() || line == kLogHeader.substr(0, kLogHeader.size() - 1);
}

// Calls `each` with every line of the file, without its LF, or with
// std::nullopt for a line longer than kMaxLogLine: a damaged log without
// line breaks must not be held whole in memory.
template <typename Each>
bool for_each_line(const std::filesystem::path& path, Each&& each) {
  File file = open_file(path, "rb");
  if (!file) return false;
  std::string pending;    // the start of a line that goes on in the next chunk
  bool overlong = false;  // the line being read is past the cap; its bytes are dropped
  std::string chunk(kChunk, '\0');
  while (true) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got == 0) break;
    std::string_view rest(chunk.data(), got);
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::string_view piece = rest.substr(0, lf);
      if (!overlong && pending.size() + piece.size() >= kMaxLogLine) {
        overlong = true;
        pending.clear();
      }
      if (lf == std::string_view::npos) {
        if (!overlong) pending.append(piece);
        break;
      }
      rest.remove_prefix(lf + 1);
      if (overlong) {
        each(std::nullopt);
      } else if (pending.empty()) {
        each(piece);
      } else {
        pending.append(piece);
        each(std::string_view(pending));
      }
      pending.clear();
      overlong = false;
    }
  }
  if (overlong) {
    each(std::nullopt);
  } else if (!pending.empty()) {
    each(std::string_view(pending));
  }
  return std::ferror(file.get()) == 0;
}

}  // namespace

bool append_log(const std::filesystem::path& path, const std::vector<LogLine>& lines) {
  LogAppender appender(path);
  for (const auto& line : lines) {
    appender.add(iso_local_time(line.time), line.key, line.values);
  }
  return appender.finish();
}

LogAppender::LogAppender(std::filesystem::path path) : path_(std::move(path)) {}

LogAppender::~LogAppender() {
  if (file_) std::fclose(file_);
}

void LogAppender::add(std::string_view iso_time, std::string_view key, const LogValues& values) {
  if (failed_) return;
  added_ = true;
  const std::size_t start = buffer_.size();
  append_csv_line(buffer_, iso_time, key, values);
  if (buffer_.size() - start > kMaxLogLine) buffer_.resize(start);
  if (buffer_.size() >= kAppendChunk) write_buffer();
}

bool LogAppender::write_buffer() {
  if (failed_) return false;
  // Once a line was handed, the log has its header, even when every line
  // was too long to keep.
  if (!added_ || (buffer_.empty() && file_)) return true;
  if (!file_) {
    bool ends_in_lf = true;
    std::string start;
    if (is_empty(path_, ends_in_lf)) start = kLogHeader;
    // A line cut off by a crash stays one damaged line instead of spoiling
    // the next.
    if (!ends_in_lf) start += '\n';
    File file = open_file(path_, "ab");
    failed_ = !file || std::fwrite(start.data(), 1, start.size(), file.get()) != start.size();
    file_ = file.release();
  }
  if (!failed_) failed_ = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size();
  buffer_.clear();
  return !failed_;
}

bool LogAppender::finish() {
  write_buffer();
  if (file_ && std::fclose(std::exchange(file_, nullptr)) != 0) failed_ = true;
  return !failed_;
}

LogScan scan_log(const std::filesystem::path& path, std::int64_t since,
                 const std::function<void(LogLine&&)>& take) {
  LogScan scan;
  scan.opened = for_each_line(path, [&](std::optional<std::string_view> line) {
    if (!line) {
      ++scan.damaged;
      return;
    }
    if (is_header_or_blank(*line)) return;
    const auto time = line_time(*line);
    if (!time) {
      ++scan.damaged;
      return;
    }
    if (*time < since) return;
    auto parsed = parse_csv_line(*line);
    if (!parsed) {
      ++scan.damaged;
      return;
    }
    ++scan.lines;
    take(std::move(*parsed));
  });
  return scan;
}

LogTrim trim_log(const std::filesystem::path& path, std::int64_t oldest) {
  // What stays: whole records of the kept days. A damaged line never gets
  // old, so it would stay for good, counted at every start.
  enum class Fate { kept, skipped, old, damaged };
  const auto fate = [oldest](std::optional<std::string_view> line) {
    if (line && is_header_or_blank(*line)) return Fate::skipped;
    const auto record = line ? parse_csv_line(*line) : std::nullopt;
    if (!record) return Fate::damaged;
    return record->time.utc_seconds < oldest ? Fate::old : Fate::kept;
  };
  // Most days there is nothing to drop, and the log stays as it is.
  bool drop = false;
  const bool readable = for_each_line(path, [&](std::optional<std::string_view> line) {
    if (!drop) drop = fate(line) >= Fate::old;
  });
  if (!readable) return {};
  if (!drop) return {true, 0};

  // The rest streams to the new file, so memory stays small whatever the
  // log holds.
  platform::NewFile file(path);
  std::FILE* out = file.stream();
  if (!out) return {};
  LogTrim trim;
  bool written = std::fwrite(kLogHeader.data(), 1, kLogHeader.size(), out) == kLogHeader.size();
  const bool read = for_each_line(path, [&](std::optional<std::string_view> line) {
    if (!written) return;
    const Fate f = fate(line);
    if (f == Fate::damaged) ++trim.damaged;
    if (f != Fate::kept) return;
    std::string_view text = *line;
    if (text.back() == '\r') text.remove_suffix(1);
    written = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
              std::fputc('\n', out) != EOF;
  });
  if (!written || !read || file.replace(/*keep_permissions=*/true)) return {};
  trim.done = true;
  return trim;
}

}  // namespace tolvek
