/*
 * Checks that a digest fed in pieces equals the one taken in a single call, and that small changes
 * to the input give distinct digests. Both tests build their input from one fixed formula, so a
 * failure repeats exactly.
 */
#include "devicedata/byte_digest.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace tolvek {
namespace {

std::string sample(std::size_t size) {
  std::string bytes;
  // 131 is odd, so the values pass through all 256 bytes before repeating: 7, 138, 13 and so on.
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  return bytes;
}

TEST(ByteDigest, PiecesOfAnySizeMakeTheDigestOfTheWhole) {
  const std::string bytes = sample(1000);
  const Digest whole = digest_of(bytes);
  EXPECT_EQ(whole.size, 1000u);
  for (std::size_t piece : {1u, 3u, 31u, 32u, 33u, 64u, 999u}) {
    ByteDigest d;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // substr stops at the end of the text, so with pieces of 33 the last one holds 10 bytes.
      d.add(std::string_view(bytes).substr(at, piece));
    }
    EXPECT_EQ(d.finish(), whole) << piece;
  }
}

TEST(ByteDigest, EveryChangedByteAndEveryLengthGivesAnotherDigest) {
  const std::string bytes = sample(200);
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  const auto add = [&](const std::string& b) {
    const Digest d = digest_of(b);
    // False for a pair seen before; the size is left out, so high and low alone must differ.
    return seen.insert({d.high, d.low}).second;
  };
  EXPECT_TRUE(add(bytes));
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int bit : {0x01, 0x80}) {
      std::string changed = bytes;
      changed[i] = static_cast<char>(changed[i] ^ bit);
      EXPECT_TRUE(add(changed)) << i << " " << bit;
    }
  }
  // Trailing zeros and every shorter prefix.
  for (std::size_t n = 0; n < 100; ++n) EXPECT_TRUE(add(std::string(n, '\0'))) << n;
  // Starts at 1 because the loop above has already added the empty string.
  for (std::size_t n = 1; n < bytes.size(); ++n) EXPECT_TRUE(add(bytes.substr(0, n))) << n;
}

}  // namespace
}  // namespace tolvek
