/*
 * Serialises a device table into the byte stream that decode_device_table reads back. The body,
 * one mapping of text keys to lists, is built first because the frame in front of it states its
 * length. The helpers all append to one string, so the order of calls is the order in which a
 * reader's stack fills: the container, then its items, then the code that stores them in it.
 */
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include "devicedata/stream_codec.hpp"

namespace tolvek {
namespace {

// Writers of this format put at most this many items between one mark and
// its append-many or set-items code.
constexpr std::size_t kBatch = 1000;
// A body shorter than this is written without a frame.
constexpr std::size_t kSmallestFrame = 4;

void put_little(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put_code(std::string& out, unsigned char code) {
  out.push_back(static_cast<char>(code));
}

// The one- and two-byte arguments are read back unsigned, so a negative number takes at least the
// four-byte form: 255 becomes 4B FF, but -1 becomes 4A FF FF FF FF.
void put_whole(std::string& out, std::int64_t value) {
  if (value >= 0 && value <= 0xFF) {
    put_code(out, 0x4B);
    put_little(out, static_cast<std::uint64_t>(value), 1);
  } else if (value >= 0 && value <= 0xFFFF) {
    put_code(out, 0x4D);
    put_little(out, static_cast<std::uint64_t>(value), 2);
  } else if (value >= std::numeric_limits<std::int32_t>::min() &&
             value <= std::numeric_limits<std::int32_t>::max()) {
    put_code(out, 0x4A);
    put_little(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(value)), 4);
  } else {
    // Shortest two's complement form: drop top bytes that only repeat the sign.
    const auto bits = static_cast<std::uint64_t>(value);
    const auto byte = [&](int i) { return static_cast<unsigned>((bits >> (8 * i)) & 0xFF); };
    const unsigned fill = value < 0 ? 0xFF : 0x00;
    int length = 8;
    // The byte below must already carry the sign, or the number would change when read: 2147483648
    // keeps five bytes, 00 00 00 80 00, since without the last 00 it would come back negative.
    while (length > 1 && byte(length - 1) == fill &&
           ((byte(length - 2) & 0x80) != 0) == (value < 0)) {
      --length;
    }
    put_code(out, 0x8A);
    put_little(out, static_cast<std::uint64_t>(length), 1);
    put_little(out, bits, length);
  }
}

void put_real(std::string& out, double value) {
  put_code(out, 0x47);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Highest byte first, as the decoder reads this argument: 1.0 becomes 3F F0 and six zero bytes.
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void put_big(std::string& out, BigWhole big) {
  if (big.bytes.size() <= 0xFF) {
    put_code(out, 0x8A);
    put_little(out, big.bytes.size(), 1);
  } else {
    put_code(out, 0x8B);
    put_little(out, big.bytes.size(), 4);
  }
  out.append(big.bytes);
}

void put_text(std::string& out, std::string_view text) {
  const std::uint64_t size = text.size();
  if (size < 0x100) {
    put_code(out, 0x8C);
    put_little(out, size, 1);
  } else if (size <= std::numeric_limits<std::uint32_t>::max()) {
    put_code(out, 0x58);
    put_little(out, size, 4);
  } else {
    put_code(out, 0x8D);
    put_little(out, size, 8);
  }
  out.append(text);
  put_code(out, 0x94);
}

void put_element(std::string& out, const RecordValue& element) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          put_whole(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          put_real(out, v);
        } else if constexpr (std::is_same_v<T, BigWhole>) {
          put_big(out, v);
        } else {
          put_code(out, 0x4E);  // none
        }
      },
      element);
}

void put_record(std::string& out, const RecordView& record) {
  put_code(out, 0x5D);
  put_code(out, 0x94);
  // An empty record skips the loop and stays a bare list; 2001 items give two marked batches, then
  // one append without a mark.
  for (std::size_t start = 0; start < record.size(); start += kBatch) {
    const std::size_t end = std::min(record.size(), start + kBatch);
    if (end - start == 1) {
      put_element(out, record[start]);
      put_code(out, 0x61);  // append
      continue;
    }
    put_code(out, 0x28);
    for (std::size_t i = start; i < end; ++i) put_element(out, record[i]);
    put_code(out, 0x65);  // append many
  }
}

}  // namespace

std::string encode_device_table(const DeviceTable& table) {
  std::string body;
  body.reserve(32 + table.size() * 96);
  put_code(body, 0x7D);
  put_code(body, 0x94);
  const auto entries = table.entries();
  for (std::size_t start = 0; start < entries.size(); start += kBatch) {
    const std::size_t end = std::min(entries.size(), start + kBatch);
    // Batches count pairs, so a full one puts 2000 values above its mark; the last of 1001 devices
    // is set alone, without a mark.
    const bool single = end - start == 1;
    if (!single) put_code(body, 0x28);
    for (std::size_t i = start; i < end; ++i) {
      put_text(body, entries[i].first);
      put_record(body, entries[i].second);
    }
    put_code(body, single ? 0x73 : 0x75);  // set item / set items
  }
  put_code(body, 0x2E);

  std::string out;
  out.reserve(body.size() + 11);
  put_code(out, 0x80);
  put_code(out, 4);
  // An empty table's body is three bytes, 7D 94 2E, and goes out unframed. The length covers the
  // body alone, stop code included.
  if (body.size() >= kSmallestFrame) {
    put_code(out, 0x95);
    put_little(out, body.size(), 8);
  }
  out += body;
  return out;
}

}  // namespace tolvek
