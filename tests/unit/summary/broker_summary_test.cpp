#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "devicedata/broker_table.hpp"
#include "devicedata/sensor_string.hpp"
#include "history/log_line.hpp"

namespace tolvek {
namespace {

struct BrokerLine {
  const char* what;
  BrokerReading reading;
  std::string section_name;  // what get_sensorstring's caller passes
  std::string announced;     // the name the device announced
  std::string expected;
};

void PrintTo(const BrokerLine& c, std::ostream* os) {
  *os << c.what;
}

class BrokerSummaryLine : public ::testing::TestWithParam<BrokerLine> {};

TEST_P(BrokerSummaryLine, ShowsTheNameAndOnlyWhatTheSensorMeasures) {
  const BrokerLine& c = GetParam();
  BrokerSensor sensor{"kitchen", c.announced, c.reading, 0};
  const DeviceTable table = merge_broker_sensors(DeviceTable{}, {sensor}, 0, 1);
  EXPECT_EQ(get_sensorstring(table, "kitchen", c.section_name), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    All, BrokerSummaryLine,
    ::testing::Values(
        BrokerLine{"AllFields",
                   {812, 22.75, 55.4, 1000.6, 86},
                   "Office",
                   "",
                   "Office | Batt: 86% | RH: 55.4% | T: 22.75\u00B0C | P: 1000.60mbar | "
                   "CO2: 812ppm"},
        BrokerLine{"Co2OnlyUnderItsKey", {640, {}, {}, {}, {}}, "", "", "kitchen | CO2: 640ppm"},
        BrokerLine{"AnnouncedName", {640, {}, {}, {}, {}}, "", "Kitchen", "Kitchen | CO2: 640ppm"},
        BrokerLine{"SectionNameBeforeAnnounced",
                   {640, {}, {}, {}, {}},
                   "Cellar",
                   "Kitchen",
                   "Cellar | CO2: 640ppm"},
        // As in the sensor form: whole numbers cut, halves to the even digit.
        BrokerLine{"NumberFormats",
                   {812.9, -5.125, 45.25, {}, 86.9},
                   "",
                   "",
                   "kitchen | Batt: 86% | RH: 45.2% | T: -5.12\u00B0C | CO2: 812ppm"},
        // No battery and no pressure is no Dorvit: there is no RSSI to show.
        BrokerLine{"ZeroBatteryAndPressure",
                   {400, {}, {}, 0, 0},
                   "",
                   "",
                   "kitchen | Batt: 0% | P: 0.00mbar | CO2: 400ppm"},
        BrokerLine{"BatteryBeyondItsRange",
                   {400, {}, {}, {}, 140},
                   "",
                   "",
                   "kitchen | Batt: 100% | CO2: 400ppm"}),
    [](const auto& info) { return std::string(info.param.what); });

// The log writes a field the sensor does not send, and the RSSI it never
// has, empty, as it does a Dorvit's; its own reader takes the line back.
TEST(BrokerSummary, LogLineLeavesWhatIsNotMeasuredEmpty) {
  const BrokerSensor sensor{"kitchen", "", {812, 22.75, {}, {}, 86}, 0};
  const DeviceTable table = merge_broker_sensors(DeviceTable{}, {sensor}, 0, 1);
  const auto summary = get_sensorsummary(table, "kitchen");
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->from_broker);
  EXPECT_FALSE(summary->dorvit);

  const LogLine line = log_line_of(platform::LocalTime{1797339907, 3600}, "kitchen", *summary);
  const std::string csv = csv_line(line);
  EXPECT_EQ(csv, "2026-12-15T14:05:07+01:00,kitchen,812,22.75,,,86,\n");
  const auto back = parse_csv_line(std::string_view(csv).substr(0, csv.size() - 1));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->values, line.values);
}

}  // namespace
}  // namespace tolvek
