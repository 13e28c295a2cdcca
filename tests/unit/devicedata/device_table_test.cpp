#include "devicedata/device_table.hpp"

#include <gtest/gtest.h>

namespace tolvek {
namespace {

TEST(DeviceTable, KeepsReadingOrderAndFirstPositionOnReplace) {
  DeviceTable table;
  table.set("B", {std::int64_t{1}});
  table.set("A", {std::int64_t{2}});
  table.set("B", {3.5});

  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.entries()[0].first, "B");
  EXPECT_EQ(table.entries()[1].first, "A");
  EXPECT_EQ(*table.find("B"), DeviceRecord{3.5});
  EXPECT_EQ(table.find("b"), nullptr);  // keys compare exactly
}

}  // namespace
}  // namespace tolvek
