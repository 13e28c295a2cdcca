#include "devicedata/broker_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devicedata/sensor_string.hpp"

namespace tolvek {
namespace {

BrokerSensor heard(std::string key, std::optional<double> co2, double heard_at = 100,
                   std::string name = {}) {
  BrokerSensor s;
  s.key = std::move(key);
  s.name = std::move(name);
  s.reading.co2 = co2;
  s.heard_at = heard_at;
  return s;
}

std::vector<std::string> keys(const DeviceTable& table) {
  std::vector<std::string> out;
  for (const auto& [key, record] : table.entries()) out.emplace_back(key);
  return out;
}

DeviceTable file_table() {
  DeviceTable table;
  table.set("BB", DeviceRecord(kRecordLength, RecordValue{std::int64_t{800}}));
  table.set("AA", DeviceRecord(kRecordLength, RecordValue{std::int64_t{900}}));
  return table;
}

// After the data file's entries, in the broker's order: only sensors with
// a CO2 value heard within max_age, none under a key already taken.
TEST(BrokerTable, MergeAppendsTheCurrentSensorsWhoseKeysAreFree) {
  const BrokerSensors sensors{
      heard("office", 640, 100, "Office sensor"),
      heard("AA", 1500),        // the data file's AA wins
      heard("old", 700, 39.9),  // heard 60.1 s before now
      heard("edge", 710, 40),   // exactly max_age ago: still current
      heard("no-co2", std::nullopt),
      heard("", 720),         // no key
      heard("office", 2000),  // the first of a key wins
      heard("kitchen", 500),
  };
  const DeviceTable table = merge_broker_sensors(file_table(), sensors, 100, 60);

  EXPECT_EQ(keys(table), (std::vector<std::string>{"BB", "AA", "office", "edge", "kitchen"}));
  EXPECT_EQ(table.file_entries(), 2u);
  EXPECT_FALSE(table.from_broker("AA"));
  EXPECT_EQ(table.find("AA")->back(), RecordValue{std::int64_t{900}});
  EXPECT_TRUE(table.from_broker("office"));
  EXPECT_EQ(table.find("office")->back(), RecordValue{std::int64_t{640}});
  EXPECT_FALSE(table.from_broker("old"));
  EXPECT_EQ(table.broker_name("office"), "Office sensor");
  EXPECT_EQ(table.broker_name("kitchen"), "");
  EXPECT_EQ(table.broker_name("BB"), "");

  // Nothing current: the data file's table as it was.
  const DeviceTable none = merge_broker_sensors(file_table(), sensors, 1000, 60);
  EXPECT_EQ(none, file_table());
  EXPECT_EQ(none.file_entries(), none.size());
  // A broker entry is not the data file's entry of the same record.
  DeviceTable as_file = file_table();
  as_file.set("kitchen", broker_record(sensors.back().reading));
  EXPECT_NE(merge_broker_sensors(file_table(), {heard("kitchen", 500)}, 100, 60), as_file);
}

// The fields land where the readers of records look, in the record's
// units; a field not sent, and everything only a scanner measures, is no
// number, so nothing takes it for a zero.
TEST(BrokerTable, RecordKeepsTheScannerLayoutWithAbsentFieldsAsNoNumber) {
  BrokerReading all{812.5, 22.75, 55.4, 1000.6, 86};
  const DeviceRecord record = broker_record(all);
  ASSERT_EQ(record.size(), kRecordLength);
  EXPECT_EQ(record[20], RecordValue{812.5});
  EXPECT_EQ(record[15], RecordValue{std::int64_t{4290}});  // calc_batt_percent: 86
  EXPECT_EQ(record[17], RecordValue{std::int64_t{5540}});
  EXPECT_EQ(record[18], RecordValue{std::int64_t{2275}});
  EXPECT_EQ(record[19], RecordValue{std::int64_t{10006000}});
  for (const std::size_t at : {0u, 3u, 11u, 14u, 16u})
    EXPECT_EQ(record[at], RecordValue{NotANumber{}});

  const DeviceRecord co2_only = broker_record({640, {}, {}, {}, {}});
  for (std::size_t at = 0; at + 1 < kRecordLength; ++at)
    EXPECT_EQ(co2_only[at], RecordValue{NotANumber{}}) << at;
  EXPECT_EQ(co2_only.back(), RecordValue{std::int64_t{640}});
}

}  // namespace
}  // namespace tolvek
