#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvek::platform {

// The program keeps text as UTF-8; the Win32 API takes UTF-16. Invalid input
// becomes U+FFFD rather than failing: a label with one bad byte is still shown.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The longest start of `text` that fits in `max_units` UTF-16 units without
// ending between the two halves of a surrogate pair.
std::wstring_view cut_to_units(std::wstring_view text, std::size_t max_units);

// Fills one of the shell's fixed-size text fields, cut so that its closing
// NUL still fits.
template <std::size_t N>
void copy_to_field(wchar_t (&field)[N], std::wstring_view text) {
  static_assert(N > 0);
  const std::wstring_view fitting = cut_to_units(text, N - 1);
  fitting.copy(field, fitting.size());
  field[fitting.size()] = L'\0';
}

}  // namespace tolvek::platform
