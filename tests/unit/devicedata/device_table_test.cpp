/*
 * Pins down what the table promises about stored records: keys stay in the order they were first
 * set, a second set replaces the record in place, and nothing stored depends on the caller's
 * strings. Records go in through set and are compared after find or entries. The values cover
 * whole numbers of many sizes, reals and gaps, and one table is large enough to exercise lookup.
 */
#include "devicedata/device_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace tolvek {
namespace {

TEST(DeviceTable, KeepsReadingOrderAndFirstPositionOnReplace) {
  DeviceTable table;
  table.set("B", {std::int64_t{1}});
  table.set("A", {std::int64_t{2}});
  // Replaces the record at position 0 instead of appending, so the size stays 2.
  table.set("B", {3.5});

  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.entries()[0].first, "B");
  EXPECT_EQ(table.entries()[1].first, "A");
  EXPECT_EQ(*table.find("B"), DeviceRecord{3.5});
  EXPECT_FALSE(table.find("b"));  // keys compare exactly
}

TEST(DeviceTable, HoldsItsOwnCopyOfEveryKeyAndValue) {
  DeviceTable table;
  {
    std::string key = "AA";
    // The least significant byte comes first, so a 1 in byte 8 stands for 256^8.
    std::string bytes(9, '\0');
    bytes[8] = 1;  // 2^64
    table.set(key, {BigWhole{bytes}, NotANumber{}, -2.5, std::int64_t{-7}});
    key = "BB";
    // Overwritten before going out of scope, so a table that still pointed at these strings would
    // show the wrong bytes.
    bytes.assign(9, '\x7F');
  }
  const DeviceTable copy = table;
  // The copy has to keep its contents after its source is emptied.
  table = DeviceTable{};
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy.entries()[0].first, "AA");
  const std::string two64 = std::string(8, '\0') + '\x01';
  EXPECT_EQ(*copy.find("AA"),
            (DeviceRecord{BigWhole{two64}, NotANumber{}, -2.5, std::int64_t{-7}}));
}

TEST(DeviceTable, KeepsWholeNumbersOfEverySizeExactly) {
  // Small whole numbers are stored more compactly than the rest.
  const std::int64_t edge = std::int64_t{1} << 30;
  DeviceRecord record;
  for (std::int64_t v :
       {-edge - 1, -edge, std::int64_t{-1}, std::int64_t{0}, edge - 1, edge,
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    record.emplace_back(v);
    // A real after each whole number makes a misread width show up in the values that follow.
    record.emplace_back(0.5);
  }
  DeviceTable table;
  table.set("K", record);
  EXPECT_EQ(*table.find("K"), record);
}

TEST(DeviceTable, FindsEveryKeyOfALargeTable) {
  DeviceTable table;
  for (int i = 0; i < 5000; ++i) table.set("K" + std::to_string(i), {std::int64_t{i}});
  // Replacing with an empty record must leave the key findable and at index 17.
  table.set("K17", {});
  ASSERT_EQ(table.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    const auto record = table.find("K" + std::to_string(i));
    ASSERT_TRUE(record) << i;
    EXPECT_EQ(*record, i == 17 ? DeviceRecord{} : DeviceRecord{std::int64_t{i}}) << i;
  }
  EXPECT_FALSE(table.find("K5000"));
  EXPECT_FALSE(table.find(""));
  EXPECT_EQ(table.entries()[17].first, "K17");
  EXPECT_EQ(table.entries().back().first, "K4999");
}

}  // namespace
}  // namespace tolvek
