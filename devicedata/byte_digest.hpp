#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvek {

// A 128-bit digest of a byte string, with its length: tells a file the
// program has read before from any other without keeping its bytes. Not for
// secrets; any single changed 8-byte word always changes it.
struct Digest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint64_t size = 0;
  bool operator==(const Digest&) const = default;
};

// Fed in pieces of any size; the pieces make the same digest as their join.
class ByteDigest {
 public:
  void add(std::string_view bytes);
  Digest finish() const;

 private:
  void block(const unsigned char* p);

  std::uint64_t lanes_[4] = {0x9E3779B97F4A7C15, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9,
                             0x27D4EB2F165667C5};
  unsigned char pending_[32] = {};
  std::size_t pending_size_ = 0;
  std::uint64_t size_ = 0;
};

Digest digest_of(std::string_view bytes);

}  // namespace tolvek
