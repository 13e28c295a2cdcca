/*
 * Both directions hand back an unchanged copy of the input once is_utf8 accepts it; empty text
 * gives an empty string.
 */
#include "platform/text_encoding.hpp"

namespace tolvek::platform {

std::optional<std::string> to_system_encoding(std::string_view utf8) {
  if (!is_utf8(utf8)) return std::nullopt;
  return std::string(utf8);
}

std::optional<std::string> from_system_encoding(std::string_view text) {
  if (!is_utf8(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace tolvek::platform
