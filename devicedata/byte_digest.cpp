/*
 * Makes 128-bit XXH3 digests of byte strings, in pieces or in one call, and cuts short hex names
 * from them.
 */
#include "devicedata/byte_digest.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolvek {

struct ByteDigest::State {
  XXH3_state_t hash;
};

ByteDigest::ByteDigest() : state_(std::make_unique<State>()) {
  XXH3_128bits_reset(&state_->hash);
}

// Defined here because unique_ptr needs the complete State to delete it.
ByteDigest::~ByteDigest() = default;

void ByteDigest::add(std::string_view bytes) {
  if (bytes.empty()) return;
  // Fails only for a null state.
  (void)XXH3_128bits_update(&state_->hash, bytes.data(), bytes.size());
  size_ += bytes.size();
}

// Leaves the hash state as it is, so more bytes may be added afterwards.
Digest ByteDigest::finish() const {
  const XXH128_hash_t h = XXH3_128bits_digest(&state_->hash);
  return Digest{h.high64, h.low64, size_};
}

Digest digest_of(std::string_view bytes) {
  const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return Digest{h.high64, h.low64, bytes.size()};
}

std::string hex_digest(std::string_view bytes, std::size_t digits) {
  const Digest d = digest_of(bytes);
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::uint64_t half : {d.high, d.low}) {
    // Highest digit first: 20 digits take 16 from high and 4 from low.
    for (int shift = 60; shift >= 0 && out.size() < digits; shift -= 4) {
      out += kHex[(half >> shift) & 0xF];
    }
  }
  return out;
}

}  // namespace tolvek
