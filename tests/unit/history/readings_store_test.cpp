#include "history/readings_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tolvek {
namespace {

constexpr double kGrey = std::numeric_limits<double>::quiet_NaN();

TEST(ReadingsStore, BoundedInSensorsAndReadings) {
  ReadingsStore store;
  for (int i = 0; i < 100; ++i) store.add("S" + std::to_string(i), i, 500, false);
  EXPECT_EQ(store.sensors(), ReadingsStore::kMaxSensors);
  // Full: newcomers are not taken, held sensors go on.
  EXPECT_TRUE(store.recent("S70").empty());
  store.add("S1", 200, 510, false);
  EXPECT_EQ(store.recent("S1").size(), 2u);

  // The followed sensor always gets a place, in place of the stalest.
  store.add("F", 201, 900, true);
  EXPECT_EQ(store.sensors(), ReadingsStore::kMaxSensors);
  EXPECT_EQ(store.recent("F").size(), 1u);
  EXPECT_TRUE(store.recent("S0").empty());
  EXPECT_EQ(store.recent("S1").size(), 2u);

  // Readings per sensor stay bounded, and the newest always stay, at least
  // one 15-minute window of 5-second cycles.
  for (int i = 0; i < 1000; ++i) store.add("F", 300 + i, i, true);
  const auto recent = store.recent("F");
  EXPECT_LE(recent.size(), ReadingsStore::kRecentReadings);
  EXPECT_GE(recent.size(), ReadingsStore::kRecentReadings - ReadingsStore::kDroppedAtOnce);
  EXPECT_GE(recent.size(), 181u);
  EXPECT_EQ(recent.back().co2, 999);
  EXPECT_EQ(recent.back().time - recent.front().time, static_cast<double>(recent.size() - 1));
}

// A store of many sensors that are new holds little: room comes with the
// readings, and a sensor's never grows past its bound.
TEST(ReadingsStore, RoomGrowsWithTheReadings) {
  ReadingsStore store;
  for (int i = 0; i < 64; ++i) store.add("C4:7C:8D:6A:1B:" + std::to_string(i), 0, 500, false);
  EXPECT_LT(store.bytes(), std::size_t{32} * 1024);
  ReadingsStore one;
  for (int i = 0; i < 1000; ++i) {
    one.add("k", i, 500 + i % 7, true);
    if (i % 50 == 0) one.mark_grey("k", i + 0.5);
  }
  EXPECT_EQ(one.recent("k").back().co2, 500 + 999 % 7);
  // Beyond what one reading takes, never more than the bound's readings.
  ReadingsStore single;
  single.add("k", 0, 500, true);
  EXPECT_LT(one.bytes(), single.bytes() + ReadingsStore::kRecentReadings * sizeof(Reading));
}

TEST(ReadingsStore, GreyBreaksAndUnseenSensorsGo) {
  ReadingsStore store;
  store.add("A", 10, 500, true);
  store.add("B", 10, 600, false);
  // A grey stretch is one break, at its latest cycle; a sensor not held gets
  // no entry from it.
  store.mark_grey("A", 15);
  store.mark_grey("A", 20);
  store.mark_grey("X", 20);
  store.add("A", 25, kGrey, true);  // a CO2 that is not a number
  ASSERT_EQ(store.recent("A").size(), 2u);
  EXPECT_TRUE(std::isnan(store.recent("A")[1].co2));
  EXPECT_EQ(store.recent("A")[1].time, 25);
  EXPECT_EQ(store.sensors(), 2u);

  store.mark_grey_all(30);
  EXPECT_TRUE(std::isnan(store.recent("B").back().co2));

  // B was last seen at 10, A at 25 (grey marks are not sightings).
  store.drop_unseen_since(20);
  EXPECT_EQ(store.sensors(), 1u);
  EXPECT_TRUE(store.recent("B").empty());

  store.clear();
  EXPECT_EQ(store.sensors(), 0u);
}

}  // namespace
}  // namespace tolvek
