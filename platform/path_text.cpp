/*
 * Copies the path's UTF-8 bytes into a plain std::string.
 */
#include "platform/path_text.hpp"

namespace tolvek::platform {

std::string path_text(const std::filesystem::path& path) {
  const auto name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace tolvek::platform
