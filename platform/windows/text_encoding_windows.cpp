#include <windows.h>

#include <climits>

#include "platform/text_encoding.hpp"

namespace tolvek::platform {

// The system's default encoding is the ANSI code page (CP_ACP). Both
// directions refuse what they can't convert exactly: a key that the code page
// can't hold must not be written as question marks.

namespace {

std::optional<std::wstring> decode(UINT code_page, std::string_view text) {
  if (text.size() > INT_MAX) {
    return std::nullopt;
  }
  const int length = static_cast<int>(text.size());
  const int units =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (units <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          units) != units) {
    return std::nullopt;
  }
  return wide;
}

std::optional<std::string> encode(UINT code_page, const std::wstring& wide) {
  const int length = static_cast<int>(wide.size());
  // UTF-8 takes neither flags nor a default-character report; it can hold
  // every character, and WC_ERR_INVALID_CHARS refuses unpaired surrogates.
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* report = utf8 ? nullptr : &used_default;
  const int bytes =
      WideCharToMultiByte(code_page, flags, wide.data(), length, nullptr, 0, nullptr, report);
  if (bytes <= 0 || used_default) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(code_page, flags, wide.data(), length, text.data(), bytes, nullptr,
                          report) != bytes ||
      used_default) {
    return std::nullopt;
  }
  return text;
}

}  // namespace

std::optional<std::string> to_system_encoding(std::string_view utf8) {
  if (utf8.empty()) {
    return std::string();
  }
  const auto wide = decode(CP_UTF8, utf8);
  if (!wide) {
    return std::nullopt;
  }
  return encode(GetACP(), *wide);
}

std::optional<std::string> from_system_encoding(std::string_view text) {
  if (text.empty()) {
    return std::string();
  }
  const auto wide = decode(GetACP(), text);
  if (!wide) {
    return std::nullopt;
  }
  return encode(CP_UTF8, *wide);
}

}  // namespace tolvek::platform
