#include "selection/ini_text.hpp"

#include <fstream>
#include <string_view>

#include "platform/text_encoding.hpp"

namespace tolvek {

namespace {

std::optional<std::string> refuse(std::string* problem, std::string reason) {
  if (problem) *problem = std::move(reason);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_ini_text(const std::filesystem::path& path, std::size_t max_size,
                                         std::string* problem, IniEncoding encoding) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return refuse(problem, "cannot be opened");
  std::string bytes;
  char chunk[4096];
  while (file) {
    file.read(chunk, sizeof chunk);
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > max_size) {
      return refuse(problem, "is larger than " + std::to_string(max_size) + " bytes");
    }
  }
  if (file.bad()) return refuse(problem, "cannot be read");
  // An editor's byte order mark says the file is UTF-8 whatever the system
  // encoding is; the INI reader skips the mark.
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kUtf8Mark)) {
    if (!platform::is_utf8(std::string_view(bytes).substr(kUtf8Mark.size()))) {
      return refuse(problem, "is not UTF-8 text after its byte order mark");
    }
    return bytes;
  }
  // A single-byte code page's text with letters beyond ASCII is hardly ever
  // valid UTF-8, so UTF-8 bytes are taken as such.
  if (encoding == IniEncoding::utf8_or_system && platform::is_utf8(bytes)) return bytes;
  auto text = platform::from_system_encoding(bytes);
  if (!text) return refuse(problem, "is not text in the system's encoding");
  return text;
}

}  // namespace tolvek
