/*
 * Encodes an image as a PNG in memory: signature, header chunk, one data chunk holding the rows in
 * stored deflate blocks, and end chunk. The pixel buffer must hold width * height * 4 bytes, as it
 * is read without a check.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rgba_image.hpp"

namespace tolvek::testing {

// An RGBA8 PNG of the picture, byte for byte the same for the same picture:
// uncompressed deflate blocks, so it needs no library and golden files can
// be compared as bytes.
inline std::string png_file(const platform::RgbaImage& image) {
  std::array<std::uint32_t, 256> crc_table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  auto be32 = [](std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  std::string out = "\x89PNG\r\n\x1a\n";
  // The length counts the data alone, while the CRC also covers the four letters of the kind.
  auto chunk = [&](const char* kind, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(kind, 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char ch : body) crc = crc_table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
    out += body;
    be32(out, crc ^ 0xFFFFFFFFu);
  };

  std::string header;
  be32(header, static_cast<std::uint32_t>(image.width));
  be32(header, static_cast<std::uint32_t>(image.height));
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
  chunk("IHDR", header);

  std::string raw;
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row, row);
  }
  std::string zlib = "\x78\x01";
  // A stored block's length has 16 bits, so longer data is split: a 128 px icon has 128*(1+512) =
  // 65,664 bytes, giving blocks of 65,535 and 129. Just the last carries the final flag.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    zlib += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    zlib += static_cast<char>(n & 0xFF);
    zlib += static_cast<char>(n >> 8);
    zlib += static_cast<char>(~n & 0xFF);
    zlib += static_cast<char>((~n >> 8) & 0xFF);
    zlib.append(raw, at, n);
    if (raw.empty()) break;
  }
  // Adler-32 of the uncompressed bytes, which zlib expects after the blocks.
  std::uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) {
    a = (a + ch) % 65521;
    b = (b + a) % 65521;
  }
  be32(zlib, (b << 16) | a);
  chunk("IDAT", zlib);
  chunk("IEND", "");
  return out;
}

}  // namespace tolvek::testing
