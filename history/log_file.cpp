#include "history/log_file.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string_view>
#include <system_error>

namespace tolvek {

namespace {

constexpr std::size_t kChunk = 1 << 20;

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

// Calls `each` with every line of the file, without its LF.
template <typename Each>
bool for_each_line(const std::filesystem::path& path, Each&& each) {
  File file = open_file(path, "rb");
  if (!file) return false;
  std::string buffer;
  std::string chunk(kChunk, '\0');
  while (true) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    if (got == 0) break;
    buffer.append(chunk.data(), got);
    std::size_t start = 0;
    for (std::size_t lf; (lf = buffer.find('\n', start)) != std::string::npos; start = lf + 1) {
      each(std::string_view(buffer).substr(start, lf - start));
    }
    buffer.erase(0, start);
  }
  if (!buffer.empty()) each(std::string_view(buffer));
  return std::ferror(file.get()) == 0;
}

}  // namespace

std::filesystem::path trim_temp_path(const std::filesystem::path& path) {
  auto temp = path;
  temp += ".new";
  return temp;
}

bool append_log(const std::filesystem::path& path, const std::vector<LogLine>& lines) {
  if (lines.empty()) return true;
  bool ends_in_lf = true;
  std::string text;
  if (is_empty(path, ends_in_lf)) text = kLogHeader;
  // A line cut off by a crash stays one damaged line instead of spoiling
  // the next.
  if (!ends_in_lf) text += '\n';
  for (const auto& line : lines) text += csv_line(line);
  File file = open_file(path, "ab");
  if (!file) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  return std::fclose(file.release()) == 0 && written;
}

LogScan scan_log(const std::filesystem::path& path, std::int64_t since,
                 const std::function<void(LogLine&&)>& take) {
  LogScan scan;
  scan.opened = for_each_line(path, [&](std::string_view line) {
    if (is_header_or_blank(line)) return;
    const auto time = line_time(line);
    if (!time) {
      ++scan.damaged;
      return;
    }
    if (*time < since) return;
    auto parsed = parse_csv_line(line);
    if (!parsed) {
      ++scan.damaged;
      return;
    }
    ++scan.lines;
    take(std::move(*parsed));
  });
  return scan;
}

bool trim_log(const std::filesystem::path& path, std::int64_t oldest) {
  // Only the times are read first: most days there is nothing to drop.
  bool old_found = false;
  const bool readable = for_each_line(path, [&](std::string_view line) {
    if (old_found || is_header_or_blank(line)) return;
    const auto time = line_time(line);
    old_found = time && *time < oldest;
  });
  if (!readable) return false;
  if (!old_found) return true;

  // The rest streams to the new file, so memory stays small whatever the
  // log holds. A line whose time can't be read has no age: it stays.
  const auto temp = trim_temp_path(path);
  File file = open_file(temp, "wb");
  if (!file) return false;
  bool written =
      std::fwrite(kLogHeader.data(), 1, kLogHeader.size(), file.get()) == kLogHeader.size();
  const bool read = for_each_line(path, [&](std::string_view line) {
    if (!written || is_header_or_blank(line)) return;
    const auto time = line_time(line);
    if (time && *time < oldest) return;
    if (line.back() == '\r') line.remove_suffix(1);
    written = std::fwrite(line.data(), 1, line.size(), file.get()) == line.size() &&
              std::fputc('\n', file.get()) != EOF;
  });
  std::error_code error;
  if (std::fclose(file.release()) != 0 || !written || !read) {
    std::filesystem::remove(temp, error);
    return false;
  }
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::filesystem::remove(temp, error);
    return false;
  }
  return true;
}

}  // namespace tolvek
