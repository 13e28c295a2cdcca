#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvek {

// A 128-bit digest of a byte string, with its length: tells a file the
// program has read before from any other without keeping its bytes. Not for
// secrets: a fast non-cryptographic hash (XXH3, 128 bits).
struct Digest {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::uint64_t size = 0;
  bool operator==(const Digest&) const = default;
};

// Fed in pieces of any size; the pieces make the same digest as their join.
class ByteDigest {
 public:
  ByteDigest();
  ~ByteDigest();
  ByteDigest(const ByteDigest&) = delete;
  ByteDigest& operator=(const ByteDigest&) = delete;

  void add(std::string_view bytes);
  Digest finish() const;

 private:
  // The hash's own state, kept out of this header so that the core's headers
  // name no third-party code.
  struct State;
  std::unique_ptr<State> state_;
  std::uint64_t size_ = 0;
};

Digest digest_of(std::string_view bytes);

// The first `digits` (1 to 32) lowercase hex digits of the digest of `bytes`:
// a short, stable name made from a longer text (a home path, a device key).
std::string hex_digest(std::string_view bytes, std::size_t digits);

}  // namespace tolvek
