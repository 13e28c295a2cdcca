#include "selection/favourite_file.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/new_file.hpp"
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

  // A stop or a power cut mid-write leaves the old file or the new one,
  // never a partial or empty one; a file the user made private stays so.
  platform::NewFile file(path);
  if (!file.stream()) fail(path, file.error().message());
  std::fwrite(content.data(), 1, content.size(), file.stream());
  if (const auto error = file.replace(/*keep_permissions=*/true)) fail(path, error.message());
}

}  // namespace tolvek
