#include "devicedata/number_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tolvek {
namespace {

TEST(NumberText, FixedRoundsTheExactBinaryValueHalfToEven) {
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
  EXPECT_EQ(whole_text(-0.5), "0");
  EXPECT_EQ(whole_text(std::int64_t{-71}), "-71");
  EXPECT_EQ(whole_text(1e20), "100000000000000000000");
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
  for (const auto& [value, text] : cases) EXPECT_EQ(shortest_real_text(value), text) << value;
  EXPECT_EQ(plain_number_text(std::int64_t{1500}), "1500");
}

TEST(NumberText, ExactComparisonOfWholeAndRealNumbers) {
  constexpr std::int64_t big = (std::int64_t{1} << 53) + 1;  // not a double
  EXPECT_TRUE(number_less(static_cast<double>(big - 1), big));
  EXPECT_FALSE(number_less(big, static_cast<double>(big - 1)));
  EXPECT_TRUE(number_less(std::int64_t{2000}, 2000.5));
  EXPECT_FALSE(number_less(std::int64_t{2000}, 2000.0));
  EXPECT_TRUE(number_less(std::numeric_limits<std::int64_t>::max(), 9.3e18));
  EXPECT_TRUE(number_less(-9.3e18, std::numeric_limits<std::int64_t>::min()));
}

}  // namespace
}  // namespace tolvek
