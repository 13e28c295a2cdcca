/*
 * Pins down the exact text and ordering of record numbers, which may be 64-bit whole numbers,
 * doubles or whole numbers too big for 64 bits. Expected texts are spelled out digit by digit, and
 * the values sit at the edges where rounding or conversion would go wrong: ties, 2^53, the ends of
 * the 64-bit range, infinities and NaN. Big numbers are built from little-endian bytes by one
 * helper, whose storage must outlast the constants made from it.
 */
#include "devicedata/number_text.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "devicedata/big_whole.hpp"

namespace tolvek {
namespace {

TEST(NumberText, FixedRoundsTheExactBinaryValueHalfToEven) {
  // 45.25 is exact in binary and so a true tie, which goes to the even digit: 45.2, not 45.3. The
  // same holds for 0.125 below.
  EXPECT_EQ(fixed_text(45.25, 1), "45.2");
  EXPECT_EQ(fixed_text(45.35, 1), "45.4");  // 45.35 is stored a little above .35
  EXPECT_EQ(fixed_text(45.37, 1), "45.4");
  EXPECT_EQ(fixed_text(22.45, 2), "22.45");
  EXPECT_EQ(fixed_text(-5.12, 2), "-5.12");
  EXPECT_EQ(fixed_text(0.125, 2), "0.12");
  EXPECT_EQ(fixed_text(0, 2), "0.00");
}

TEST(NumberText, WholeCutsTowardsZero) {
  EXPECT_EQ(whole_text(99.93), "99");
  EXPECT_EQ(whole_text(-70.5), "-70");
  // Cutting -0.5 leaves zero, written without a minus sign.
  EXPECT_EQ(whole_text(-0.5), "0");
  EXPECT_EQ(whole_text(std::int64_t{-71}), "-71");
  EXPECT_EQ(whole_text(1e20), "100000000000000000000");
  // NaN and the infinities have no whole part, so the result is empty and not some text.
  EXPECT_EQ(whole_text(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(whole_text(-std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(NumberText, ShortestRealKeepsItsDecimalPoint) {
  const std::pair<double, const char*> cases[] = {
      {1500.0, "1500.0"},
      {1500.5, "1500.5"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1e20, "1e+20"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1.5e300, "1.5e+300"},
      {-2500.25, "-2500.25"},
  };
  // The cases fix where the exponent form starts: 1e15 is still written out and 1e16 is not,
  // 0.0001 is and 1e-05 is not. The exponent has at least two digits.
  for (const auto& [value, text] : cases) EXPECT_EQ(shortest_real_text(value), text) << value;
  EXPECT_EQ(plain_number_text(std::int64_t{1500}), "1500");
}

TEST(NumberText, ExactComparisonOfWholeAndRealNumbers) {
  // Converted to double, this would round to 2^53 and compare equal to big - 1, so the two
  // comparisons below fail unless the comparison is exact.
  constexpr std::int64_t big = (std::int64_t{1} << 53) + 1;  // not a double
  EXPECT_TRUE(number_less(static_cast<double>(big - 1), big));
  EXPECT_FALSE(number_less(big, static_cast<double>(big - 1)));
  EXPECT_TRUE(number_less(std::int64_t{2000}, 2000.5));
  EXPECT_FALSE(number_less(std::int64_t{2000}, 2000.0));
  // 9.3e18 lies above the largest 64-bit value, about 9.22e18, so it cannot be cast to an integer
  // for comparing.
  EXPECT_TRUE(number_less(std::numeric_limits<std::int64_t>::max(), 9.3e18));
  EXPECT_TRUE(number_less(-9.3e18, std::numeric_limits<std::int64_t>::min()));
}

// A whole number beyond 64 bits from its two's complement bytes ("00 01",
// least significant first), kept alive for the test run.
BigWhole big(std::string_view hex) {
  // A list never moves its elements as it grows, so bytes handed out earlier stay where they are.
  // Being local, it is built on the first call, in time for the constants below.
  static std::list<std::string> kept;
  std::string bytes;
  // Steps by three, two digits and a space; a space at the end of the text does no harm.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return BigWhole{kept.emplace_back(std::move(bytes))};
}

// The last 00 carries the sign: without it, the top bit of 80 would make this -2^63.
const BigWhole kTwo63 = big("00 00 00 00 00 00 00 80 00");
const BigWhole kTwo64 = big("00 00 00 00 00 00 00 00 01");
const BigWhole kTwo64Plus1 = big("01 00 00 00 00 00 00 00 01");
// 40 in the ninth byte is 2^6 times 2^64.
const BigWhole kTwo70 = big("00 00 00 00 00 00 00 00 40");
const BigWhole kMinusTwo64 = big("00 00 00 00 00 00 00 00 FF");
const BigWhole kBelowInt64 = big("FF FF FF FF FF FF FF 7F FF");  // -2^63 - 1

TEST(NumberText, WholeNumbersBeyond64BitsAreWrittenAsDigits) {
  const std::pair<BigWhole, const char*> cases[] = {
      {kTwo63, "9223372036854775808"},
      {kTwo64, "18446744073709551616"},
      {kBelowInt64, "-9223372036854775809"},
      {kTwo70, "1180591620717411303424"},
      {kMinusTwo64, "-18446744073709551616"},
      {big("07 00 00 40 EA ED 74 46 D0 9C 2C 9F 0C"), "1000000000000000000000000000007"},
  };
  for (const auto& [value, digits] : cases) {
    EXPECT_EQ(whole_text(value), digits);
    EXPECT_EQ(plain_number_text(value), digits);
  }

  // The longest that is written out, 2^14335 - 1, and one byte more.
  std::string hex;
  // Adds one byte less than the limit; the final 7F fills it up and keeps the sign bit clear.
  for (std::size_t i = 0; i + 1 < kMaxWrittenWholeBytes; ++i) hex += "FF ";
  const auto longest = whole_text(big(hex + "7F"));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->size(), 4316u);
  EXPECT_EQ(longest->substr(0, 12), "184072047505");
  EXPECT_EQ(longest->substr(4304), "463923642367");
  const BigWhole too_long = big(hex + "FF 7F");
  // The same limit shows in two ways: whole_text returns nothing, while plain_number_text throws.
  EXPECT_EQ(whole_text(too_long), std::nullopt);
  EXPECT_THROW(plain_number_text(too_long), std::length_error);
}

TEST(NumberText, WholeNumbersBeyond64BitsAsRealNumbersRoundOnce) {
  EXPECT_EQ(as_real(kTwo64Plus1), std::ldexp(1.0, 64));
  EXPECT_EQ(as_real(kMinusTwo64), -std::ldexp(1.0, 64));
  // 2^64 + 2^11 lies halfway between two doubles and goes to the even one;
  // one more and it goes up.
  EXPECT_EQ(as_real(big("00 08 00 00 00 00 00 00 01")), std::ldexp(1.0, 64));
  // Doubles just above 2^64 are 4096 apart, so 2049 is past the middle. Dropping the low bits
  // before rounding would lose that last 1 and give 2^64.
  EXPECT_EQ(as_real(big("01 08 00 00 00 00 00 00 01")), std::ldexp(1.0, 64) + 4096);
  std::string hex;
  for (int i = 0; i < 200; ++i) hex += "00 ";
  // 200 zero bytes and a 1 make 2^1600, beyond the largest double.
  EXPECT_EQ(as_real(big(hex + "01")), std::numeric_limits<double>::infinity());
}

TEST(NumberText, ExactComparisonOfWholeNumbersBeyond64Bits) {
  const double two64 = std::ldexp(1.0, 64);
  const double inf = std::numeric_limits<double>::infinity();
  // Each is less than the next.
  const RecordNumber ascending[] = {-inf,        kMinusTwo64,
                                    kBelowInt64, std::numeric_limits<std::int64_t>::min(),
                                    2000.5,      std::numeric_limits<std::int64_t>::max(),
                                    kTwo63,      two64,
                                    kTwo64Plus1, kTwo70,
                                    1e300,       inf};
  // Compares all pairs in both directions, each value with itself included. two64 and kTwo64Plus1
  // are neighbours here although as_real gives the same double for both, so comparing through
  // doubles would fail.
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      EXPECT_EQ(number_less(ascending[i], ascending[j]), i < j) << i << " " << j;
    }
  }
  EXPECT_FALSE(number_less(kTwo64, two64));  // equal
  EXPECT_FALSE(number_less(two64, kTwo64));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is unordered: neither side is less, whichever comes first.
  EXPECT_FALSE(number_less(kTwo70, nan));
  EXPECT_FALSE(number_less(nan, kTwo70));
}

}  // namespace
}  // namespace tolvek
