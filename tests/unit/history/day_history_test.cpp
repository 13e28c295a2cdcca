/*
 * Tests the in-memory store behind the day chart, which keeps at most one reading per minute for
 * each sensor, one day back, for a bounded number of sensors. Readings go in through add() with a
 * time, a UTC offset and a flag for the followed sensor, and day() gives them back oldest first.
 * The tests feed it more days, sensors or extreme values than it can hold and check what is kept,
 * refused or dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "history/day_history.hpp"

namespace tolvek {
namespace {

constexpr std::int64_t kStart = 1797339900;  // a whole minute

ChartValues co2(double ppm) {
  return {ppm, 21.5, 40};
}

TEST(DayHistory, OneReadingPerMinuteForADay) {
  DayHistory h;
  EXPECT_TRUE(h.add("k", {kStart, 3600}, co2(500), true));
  EXPECT_FALSE(h.add("k", {kStart + 59, 3600}, co2(900), true)) << "same minute";
  EXPECT_FALSE(h.add("k", {kStart - 60, 3600}, co2(900), true)) << "an earlier minute";
  // Three days of minutes go in and the last 1440 stay, so the oldest one kept lies 1439 minutes
  // before the newest.
  for (int m = 1; m < 3 * 24 * 60; ++m) h.add("k", {kStart + m * 60, 3600}, co2(400 + m % 7), true);
  const auto day = h.day("k");
  ASSERT_EQ(day.size(), static_cast<std::size_t>(DayHistory::kDayMinutes));
  EXPECT_EQ(day.back().utc_seconds(), kStart + (3 * 24 * 60 - 1) * 60);
  EXPECT_EQ(day.front().utc_seconds(), day.back().utc_seconds() - (24 * 60 - 1) * 60);
  EXPECT_EQ(day.back().offset_minutes, 60);
  EXPECT_EQ(day.back().co2_ppm(), 400 + (3 * 24 * 60 - 1) % 7);
}

TEST(DayHistory, AGapDropsWhatIsOlderThanADay) {
  DayHistory h;
  h.add("k", {kStart, 0}, co2(500), true);
  h.add("k", {kStart + 60, 0}, co2(500), true);
  h.add("k", {kStart + 25 * 3600, 0}, co2(600), true);
  EXPECT_EQ(h.day("k").size(), 1u);
}

// s0 to s63 take the 64 places and later sensors are refused, as they are not followed. "mine" is
// followed, so it pushes out s0, whose last reading is the oldest.
TEST(DayHistory, SixtyFourSensorsAndTheFollowedOneAlwaysGetsAPlace) {
  DayHistory h;
  for (int i = 0; i < 80; ++i)
    h.add("s" + std::to_string(i), {kStart + i * 60, 0}, co2(500), false);
  EXPECT_EQ(h.sensors(), DayHistory::kMaxSensors);
  EXPECT_TRUE(h.day("s70").empty());
  EXPECT_TRUE(h.add("mine", {kStart + 90 * 60, 0}, co2(500), true));
  EXPECT_EQ(h.sensors(), DayHistory::kMaxSensors);
  EXPECT_TRUE(h.day("s0").empty()) << "the sensor seen least recently made room";
  EXPECT_FALSE(h.day("s63").empty());
}

// takes() tells beforehand exactly what add() then does, in a store with
// room and in a full one.
TEST(DayHistory, TakesAgreesWithAdd) {
  DayHistory some, full;
  some.add("held", {kStart, 0}, co2(500), false);
  full.add("held", {kStart, 0}, co2(500), false);
  for (int i = 1; i < 64; ++i) full.add("s" + std::to_string(i), {kStart, 0}, co2(500), false);
  ASSERT_EQ(full.sensors(), DayHistory::kMaxSensors);
  struct Case {
    const char* name;
    const char* key;
    std::int64_t time;
    bool followed;
    bool taken;
  };
  const Case cases[] = {
      {"held, later in the same minute", "held", kStart + 59, false, false},
      {"held, an earlier minute", "held", kStart - 60, true, false},
      {"held, the next minute", "held", kStart + 60, false, true},
      {"new, not followed", "new", kStart, false, true},
      {"new, followed", "new", kStart, true, true},
  };
  for (const bool is_full : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (is_full ? ", full store" : ", store with room"));
      // Each case works on its own copy, so what add() stores can't affect the next case.
      DayHistory h = is_full ? full : some;
      const bool takes = h.takes(c.key, {c.time, 0}, c.followed);
      EXPECT_EQ(takes, h.add(c.key, {c.time, 0}, co2(600), c.followed));
      // The one case whose answer depends on the store: a new sensor that isn't followed needs a
      // free place.
      const bool refused_newcomer = is_full && std::string(c.key) == "new" && !c.followed;
      EXPECT_EQ(takes, c.taken && !refused_newcomer);
    }
  }
}

TEST(DayHistory, MemoryStaysBoundedAndUnseenSensorsGo) {
  DayHistory h;
  for (int m = 0; m < 2 * 24 * 60; ++m) {
    for (int i = 0; i < 70; ++i) {
      h.add("C4:7C:8D:6A:1B:" + std::to_string(i), {kStart + m * 60, 0}, co2(500), i == 0);
    }
  }
  EXPECT_EQ(h.sensors(), DayHistory::kMaxSensors);
  EXPECT_LT(h.bytes(), std::size_t{2} << 20);
  // The last readings are from one minute before this time, so every sensor counts as unseen.
  h.drop_unseen_since(kStart + 2 * 24 * 3600);
  EXPECT_EQ(h.sensors(), 0u);
}

// A store of many sensors that are new holds little: room comes with the
// readings, and a full day's never grows past its bound.
TEST(DayHistory, RoomGrowsWithTheReadings) {
  DayHistory h;
  for (int i = 0; i < 64; ++i)
    h.add("C4:7C:8D:6A:1B:" + std::to_string(i), {kStart, 0}, co2(500), false);
  EXPECT_LT(h.bytes(), std::size_t{64} * 1024);
  DayHistory day;
  for (int m = 0; m < 3 * 24 * 60; ++m) day.add("k", {kStart + m * 60, 0}, co2(500), true);
  EXPECT_EQ(day.day("k").size(), std::size_t{DayHistory::kDayMinutes});
  // The bound allows 128 bytes for each sensor place on top of the readings of the one sensor
  // held.
  EXPECT_LE(day.bytes(), DayHistory::kMaxSensors * 128 + DayHistory::kRoom * sizeof(MinuteReading));
}

// Not everything out of range is lost: a CO2 of 70,000 is held at 65,534, while a temperature of
// 1e300 becomes NaN.
TEST(DayHistory, ValuesAPackedReadingCantHoldAreNone) {
  DayHistory h;
  h.add("k", {kStart, 0}, {std::nullopt, 1e300, std::nullopt}, true);
  h.add("k", {kStart + 60, 0}, {70000, -5, 50}, true);
  const auto day = h.day("k");
  ASSERT_EQ(day.size(), 2u);
  EXPECT_FALSE(day[0].co2_ppm());
  EXPECT_TRUE(std::isnan(day[0].temperature));
  EXPECT_EQ(day[1].co2_ppm(), 65534);
  EXPECT_EQ(day[1].temperature, -5);
}

}  // namespace
}  // namespace tolvek
