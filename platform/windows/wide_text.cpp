/*
 * Converts text between UTF-8 and UTF-16 and cuts UTF-16 text to a length. Both conversions call
 * the Win32 function twice: first to count the units needed, then to fill a string of exactly that
 * size.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace tolvek::platform {

namespace {

// The conversion functions count in int; anything longer is cut. Nothing the
// program shows comes near that length.
int clamped_length(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

bool is_high_surrogate(wchar_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  // The Win32 call treats a length of zero as an error, so empty text is answered here.
  if (utf8.empty()) {
    return {};
  }
  const int length = clamped_length(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (units <= 0) {
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) {
    return {};
  }
  const int length = clamped_length(utf16.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return {};
  }
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::wstring_view cut_to_units(std::wstring_view text, std::size_t max_units) {
  if (text.size() <= max_units) {
    return text;
  }
  std::size_t end = max_units;
  // With the pair D83D DE00 and max_units 1, text[0] is a high surrogate, so end drops to 0 and
  // the result is empty.
  if (end > 0 && is_high_surrogate(text[end - 1])) {
    --end;  // its low half would be cut off
  }
  return text.substr(0, end);
}

}  // namespace tolvek::platform
