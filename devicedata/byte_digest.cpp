#include "devicedata/byte_digest.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolvek {

namespace {

constexpr std::uint64_t kOdd1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t kOdd2 = 0xC2B2AE3D27D4EB4F;

std::uint64_t word(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
  return w;
}

// Each step is a bijection of the lane for a given word, so two inputs that
// differ in one word leave that lane different to the end.
std::uint64_t step(std::uint64_t lane, std::uint64_t w) {
  return std::rotl(lane + w * kOdd2, 31) * kOdd1;
}

std::uint64_t avalanche(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCD;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53;
  x ^= x >> 33;
  return x;
}

}  // namespace

void ByteDigest::block(const unsigned char* p) {
  for (int i = 0; i < 4; ++i) lanes_[i] = step(lanes_[i], word(p + 8 * i));
}

void ByteDigest::add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  size_ += n;
  if (pending_size_ > 0) {
    const std::size_t take = std::min(n, sizeof pending_ - pending_size_);
    std::memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    n -= take;
    if (pending_size_ < sizeof pending_) return;
    block(pending_);
    pending_size_ = 0;
  }
  for (; n >= 32; p += 32, n -= 32) block(p);
  std::memcpy(pending_, p, n);
  pending_size_ = n;
}

Digest ByteDigest::finish() const {
  // The last partial block, padded with zeros; the length tells it from one
  // that really ends in zeros.
  std::uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
  unsigned char last[32] = {};
  std::memcpy(last, pending_, pending_size_);
  for (int i = 0; i < 4; ++i) lanes[i] = step(lanes[i], word(last + 8 * i));
  const std::uint64_t high = avalanche(std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) +
                                       std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18) + size_);
  const std::uint64_t low = avalanche((lanes[0] ^ std::rotl(lanes[2], 29)) * kOdd2 +
                                      (lanes[1] ^ std::rotl(lanes[3], 41)) + high);
  return {high, low, size_};
}

Digest digest_of(std::string_view bytes) {
  ByteDigest d;
  d.add(bytes);
  return d.finish();
}

}  // namespace tolvek
