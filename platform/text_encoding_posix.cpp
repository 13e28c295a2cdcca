#include "platform/text_encoding.hpp"

namespace tolvek::platform {

std::optional<std::string> to_system_encoding(std::string_view utf8) {
  return std::string(utf8);
}

std::optional<std::string> from_system_encoding(std::string_view text) {
  return std::string(text);
}

}  // namespace tolvek::platform
