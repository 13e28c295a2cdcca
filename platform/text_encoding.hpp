#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvek::platform {

// The program keeps text as UTF-8; files meant for the user's other tools are
// written in the system's default text encoding. On POSIX systems that is
// UTF-8 too, so these only check that the bytes are UTF-8.

// UTF-8 to the system's default encoding; std::nullopt if not representable.
std::optional<std::string> to_system_encoding(std::string_view utf8);
// The system's default encoding to UTF-8; std::nullopt if not decodable.
std::optional<std::string> from_system_encoding(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// An ASCII letter or digit, whatever the locale (std::isalnum follows it,
// and is undefined for a negative char). Bytes of UTF-8 sequences are not.
constexpr bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace tolvek::platform
