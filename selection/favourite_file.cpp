#include "selection/favourite_file.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/path_text.hpp"
#include "platform/text_encoding.hpp"
#include "selection/ini_reader.hpp"
#include "selection/ini_text.hpp"

namespace tolvek {

std::filesystem::path configPath;

namespace {

// The file holds three short lines; anything this big is not ours.
constexpr std::size_t kMaxFavouriteFileSize = 1024 * 1024;

#ifdef _WIN32
constexpr std::string_view kEol = "\r\n";
#else
constexpr std::string_view kEol = "\n";
#endif

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason) {
  throw std::runtime_error("cannot write " + platform::path_text(path) + ": " + reason);
}

std::string errno_text() {
  return errno != 0 ? std::generic_category().message(errno) : std::string("write failed");
}

// The value as the reader gives it back: a percent sign is doubled because
// the reader treats a single one as a reference.
std::string escaped(std::string_view key) {
  std::string out;
  for (char c : key) {
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

// A name beside `path` that no other writer picks.
std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  // Some standard libraries' random_device is deterministic: mix in the time.
  std::random_device random;
  const auto tag =
      (std::uint64_t{random()} << 32) ^ random() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  auto name = path.filename();
  name += ".tmp-" + std::to_string(tag);
  return path.parent_path() / name;
}

}  // namespace

std::optional<std::string> read_favourite(const std::filesystem::path& path) {
  // A missing file holds no favourite.
  const auto text = read_ini_text(path, kMaxFavouriteFileSize);
  if (!text) return std::nullopt;
  return ini_lookup(*text, "Favorite", "MAC");
}

void write_favourite(const std::filesystem::path& path, std::string_view key) {
  // A line break would split the key over lines the reader takes apart.
  if (key.find_first_of("\r\n") != std::string_view::npos) fail(path, "key holds a line break");
  const auto mac = platform::to_system_encoding(escaped(key));
  if (!mac) fail(path, "key not representable in the system's text encoding");
  std::string content = "[Favorite]";
  content += kEol;
  content += "mac = " + *mac;
  content += kEol;
  content += kEol;

  // Written beside the file and renamed over it, so that a stop mid-write
  // leaves either the old file or the new one, never a partial one.
  const auto temporary = temporary_beside(path);
  errno = 0;
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) fail(path, errno_text());
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.flush();
    file.close();
    if (file.fail()) {
      const auto reason = errno_text();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      fail(path, reason);
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    fail(path, error.message());
  }
}

}  // namespace tolvek
