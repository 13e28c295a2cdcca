#include <gtest/gtest.h>

#include "platform/local_time.hpp"

namespace tolvek::platform {
namespace {

struct Case {
  std::int64_t utc;
  std::int32_t offset;
  CivilTime expected;
};

TEST(LocalTime, BreaksAnInstantDownInItsZone) {
  const Case cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      // 2026-12-15T13:05:07Z seen from UTC+1.
      {1'797'339'907, 3600, {2026, 12, 15, 14, 5, 7}},
      // West of Greenwich shortly after UTC midnight: still the day before.
      {1'797'292'800 + 600, -5 * 3600, {2026, 12, 14, 19, 10, 0}},
      // Across a leap day, east of Greenwich.
      {1'709'164'800 - 60, 14 * 3600, {2024, 2, 29, 13, 59, 0}},
      // Before the epoch.
      {-1, 0, {1969, 12, 31, 23, 59, 59}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    const CivilTime t = civil_time({c.utc, c.offset});
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(minute_of_day({c.utc, c.offset}),
              static_cast<int>(c.expected.hour * 60 + c.expected.minute));
  }
}

}  // namespace
}  // namespace tolvek::platform
