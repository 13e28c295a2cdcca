#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#include "devicedata/stream_decoding.hpp"
#include "platform/text_encoding.hpp"

namespace tolvek {

namespace {

// Reads a stream of the shape the scanner writes, codes in this order:
//
//   protocol, empty mapping [memo],
//   then key/record pairs, one by one followed by set item, or in batches
//   between a mark and set items; a key is a text [memo], a record an empty
//   list [memo] filled by append (one number) or mark, numbers, append many;
//   stop.
//
// Frames may come between any two codes. Numbers go straight into the table
// as they are read, with no value stack and no memo: nothing here reads the
// memo back. Whatever leaves this shape (a memo read, a tuple, a text among
// the numbers, any failure) ends the pass with no result, and the decoder of
// the whole format reads the stream instead, so both agree on every stream
// this one accepts.
class PlainTableDecoder {
 public:
  explicit PlainTableDecoder(std::string_view input) : input_(input) {}

  std::optional<DeviceTable> run() {
    unsigned char version = 0;
    if (!byte(code_) || code_ != 0x80 || !byte(version) || version < 2 || version > 5) return {};
    // Room for a table of the scanner's shape, about 100 bytes a device and
    // 5 a number; other shapes grow the table as they go. Reserving for the
    // worst case would leave megabytes untouched that the allocator hands
    // out again and again, until they are all resident.
    table_.reserve(input_.size() / 96, input_.size() / 4, input_.size() / 5);
    if (!next() || code_ != 0x7D || !next() || !skip_memo_put()) return {};
    while (code_ != 0x2E) {
      if (code_ == 0x28) {
        if (!next()) return {};
        while (code_ != 0x75) {
          if (!pair()) return {};
        }
        if (!next()) return {};
      } else {
        if (!pair() || code_ != 0x73 || !next()) return {};
      }
    }
    return std::move(table_);
  }

 private:
  std::size_t remaining() const { return input_.size() - pos_; }

  bool byte(unsigned char& out) {
    if (pos_ >= input_.size()) return false;
    out = static_cast<unsigned char>(input_[pos_++]);
    return true;
  }

  template <std::size_t N>
  bool little(std::uint64_t& out) {
    if (remaining() < N) return false;
    out = 0;
    for (std::size_t i = 0; i < N; ++i) {
      out |= std::uint64_t{static_cast<unsigned char>(input_[pos_ + i])} << (8 * i);
    }
    pos_ += N;
    return true;
  }

  bool bytes(std::uint64_t length, std::string_view& out) {
    if (length > remaining()) return false;
    out = input_.substr(pos_, static_cast<std::size_t>(length));
    pos_ += static_cast<std::size_t>(length);
    return true;
  }

  // The next code into code_, past any frames.
  bool next() {
    for (;;) {
      if (!byte(code_)) return false;
      if (code_ != 0x95) return true;
      std::uint64_t length = 0;
      if (!little<8>(length) || length > remaining()) return false;
    }
  }

  // A memo entry that is only ever written costs nothing to skip; the index
  // limit is the one the whole-format decoder sets.
  bool skip_memo_put() {
    std::uint64_t index = 0;
    if (code_ == 0x71) {
      if (!little<1>(index)) return false;
    } else if (code_ == 0x72) {
      if (!little<4>(index)) return false;
    } else if (code_ != 0x94) {
      return true;
    }
    return index < input_.size() && next();
  }

  // A key and its record; leaves the code after the record in code_.
  bool pair() {
    std::uint64_t length = 0;
    bool read = false;
    if (code_ == 0x8C) {
      read = little<1>(length);
    } else if (code_ == 0x58) {
      read = little<4>(length);
    } else if (code_ == 0x8D) {
      read = little<8>(length);
    }
    std::string_view key;
    if (!read || !bytes(length, key) || !platform::is_utf8(key)) return false;
    if (!next() || !skip_memo_put() || code_ != 0x5D || !next() || !skip_memo_put()) return false;
    for (;;) {
      if (code_ == 0x28) {
        if (!next()) return false;
        while (code_ != 0x65) {
          if (!number() || !next()) return false;
        }
      } else if (number()) {
        if (!next() || code_ != 0x61) return false;
      } else {
        break;
      }
      if (!next()) return false;
    }
    if (table_.stored_values() > kMaxValues) return false;
    table_.set_added(key);
    return true;
  }

  // Adds the number whose code is in code_; false for anything else.
  bool number() {
    std::uint64_t bits = 0;
    switch (code_) {
      case 0x4B:
        if (!little<1>(bits)) return false;
        table_.add(static_cast<std::int64_t>(bits));
        return true;
      case 0x4D:
        if (!little<2>(bits)) return false;
        table_.add(static_cast<std::int64_t>(bits));
        return true;
      case 0x4A:
        if (!little<4>(bits)) return false;
        table_.add(std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))});
        return true;
      case 0x8A:
      case 0x8B: {
        std::string_view digits;
        const bool read = code_ == 0x8A ? little<1>(bits) : little<4>(bits);
        if (!read || !bytes(bits, digits)) return false;
        table_.add(whole_from_bytes(digits));
        return true;
      }
      case 0x47:
        if (remaining() < 8) return false;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(input_[pos_++]);
        table_.add(std::bit_cast<double>(bits));
        return true;
      case 0x88:
        table_.add(std::int64_t{1});
        return true;
      case 0x89:
        table_.add(std::int64_t{0});
        return true;
      case 0x4E:
        table_.add(NotANumber{});
        return true;
      default:
        return false;
    }
  }

  // Each number takes at least one byte of input, so this only guards the
  // table's 32-bit offsets against streams near the size limit.
  static constexpr std::size_t kMaxValues = std::size_t{1} << 31;

  std::string_view input_;
  std::size_t pos_ = 0;
  unsigned char code_ = 0;
  DeviceTable table_;
};

}  // namespace

std::optional<DeviceTable> decode_plain_table(std::string_view bytes) {
  return PlainTableDecoder(bytes).run();
}

}  // namespace tolvek
