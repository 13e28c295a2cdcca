/*
 * Checks UTF-8 in one pass without decoding it: the lead byte gives the sequence's length and the
 * range its second byte must fall in.
 */
#include <cstddef>

#include "platform/text_encoding.hpp"

namespace tolvek::platform {

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The range of the first continuation byte excludes overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong forms, so they end in the refusal below, as does a stray
    // continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Text cut off inside a sequence fails here, before text[i + k] could read past the end.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (byte < low || byte > high) return false;
      // Later bytes take the full range: ED A0 80 fails at A0, above 9F, while ED 9F BF passes.
      low = 0x80;
      high = 0xBF;
    }
    i += length;
  }
  return true;
}

}  // namespace tolvek::platform
