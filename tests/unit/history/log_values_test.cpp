#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "devicedata/sensor_numbers.hpp"
#include "devicedata/sensor_string.hpp"
#include "history/log_line.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::Readings;
using testing::sensor_record;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A whole number beyond 64 bits from its two's complement bytes, least
// significant first, kept alive for the test run.
BigWhole big(std::string bytes) {
  static std::list<std::string> kept;
  return BigWhole{kept.emplace_back(std::move(bytes))};
}

Readings with(RecordValue Readings::*field, RecordValue value) {
  Readings r;
  r.*field = std::move(value);
  return r;
}

// A record whose RSSI window is `rssi`, shorter than the scanner's: the
// readings still sit at their places from the end.
DeviceRecord short_record(std::vector<RecordValue> rssi) {
  DeviceRecord record{std::int64_t{0}, std::int64_t{0}, std::int64_t{0}};
  record.insert(record.end(), rssi.begin(), rssi.end());
  const Readings r;
  record.insert(record.end(), {r.batt, std::int64_t{0}, r.humi, r.temp, r.press, r.co2});
  return record;
}

struct ValuesCase {
  const char* name;
  DeviceRecord record;
};

class LogValuesFromNumbers : public ::testing::TestWithParam<ValuesCase> {};

// The log line and the MQTT state are made from the record's numbers
// straight; they must say exactly what the summary line's texts say.
TEST_P(LogValuesFromNumbers, SameAsFromTheSummaryTexts) {
  DeviceTable table;
  table.set("K", GetParam().record);
  const auto summary = get_sensorsummary(table, "K");
  const auto numbers = get_sensornumbers(table, "K");
  ASSERT_EQ(numbers.has_value(), summary.has_value());
  if (!summary) return;
  EXPECT_EQ(numbers->dorvit, summary->dorvit);
  const LogValues expected = log_values_of(*summary);
  const LogValues values = log_values_of(*numbers);
  for (std::size_t i = 0; i < LogField::count; ++i) {
    SCOPED_TRACE("field " + std::to_string(i));
    ASSERT_EQ(values[i].has_value(), expected[i].has_value());
    if (!values[i]) continue;
    EXPECT_EQ(*values[i], *expected[i]);
    // 0 and -0 are equal, but written differently.
    EXPECT_EQ(std::signbit(*values[i]), std::signbit(*expected[i]));
  }
  const platform::LocalTime time{1797339907, 3600};
  EXPECT_EQ(csv_line(log_line_of(time, "K", *numbers)), csv_line(log_line_of(time, "K", *summary)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogValuesFromNumbers,
    ::testing::Values(
        ValuesCase{"Plain", sensor_record(Readings{})},
        ValuesCase{"NegativeTemperature", sensor_record(with(&Readings::temp, std::int64_t{-1234}))},
        ValuesCase{"NegativeBelowOneDegree", sensor_record(with(&Readings::temp, std::int64_t{-1}))},
        ValuesCase{"NegativeZeroReal", sensor_record(with(&Readings::temp, -0.0))},
        // Halves as the binary value has them: 2.125 exactly (to the even
        // 2.12), 45.55 and 0.15 a little off the half.
        ValuesCase{"ExactHalfToEven", sensor_record(with(&Readings::temp, 212.5))},
        ValuesCase{"HumidityNearHalf", sensor_record(with(&Readings::humi, std::int64_t{4555}))},
        ValuesCase{"HumidityNearHalfLow", sensor_record(with(&Readings::humi, std::int64_t{15}))},
        ValuesCase{"PressureHalf", sensor_record(with(&Readings::press, std::int64_t{9982550}))},
        ValuesCase{"BatteryReal", sensor_record(with(&Readings::batt, 3999.9))},
        ValuesCase{"BatteryFull", sensor_record(with(&Readings::batt, std::int64_t{9000}))},
        ValuesCase{"Co2RealCutTowardsZero", sensor_record(with(&Readings::co2, 1499.99))},
        ValuesCase{"Co2NegativeRealBelowOne", sensor_record(with(&Readings::co2, -0.5))},
        ValuesCase{"Co2Huge", sensor_record(with(&Readings::co2, std::int64_t{kMax}))},
        ValuesCase{"Co2HugeReal", sensor_record(with(&Readings::co2, 1e300))},
        ValuesCase{"Co2Infinite", sensor_record(with(&Readings::co2, kInf))},
        ValuesCase{"Co2BigWhole", sensor_record(with(&Readings::co2, big(std::string(8, '\0') + '@')))},
        ValuesCase{"Co2BigBeyondDoubles",
                   sensor_record(with(&Readings::co2, big(std::string(200, '\xFF') + '\x7F')))},
        ValuesCase{"Co2BigTooLongToWrite",
                   sensor_record(with(&Readings::co2, big(std::string(1792, '\xFF') + '\x7F')))},
        ValuesCase{"HumidityNaN", sensor_record(with(&Readings::humi, kNaN))},
        ValuesCase{"TemperatureInfinite", sensor_record(with(&Readings::temp, -kInf))},
        ValuesCase{"PressureHuge", sensor_record(with(&Readings::press, 1e305))},
        ValuesCase{"BatteryNaN", sensor_record(with(&Readings::batt, kNaN))},
        ValuesCase{"Dorvit", [] {
                     Readings r;
                     r.batt = std::int64_t{3000};
                     r.press = std::int64_t{0};
                     return sensor_record(r);
                   }()},
        ValuesCase{"DorvitRealZeroes", [] {
                     Readings r;
                     r.batt = 2000.5;
                     r.press = -0.0;
                     r.humi = kNaN;
                     return sensor_record(r);
                   }()},
        ValuesCase{"EvenWindowMedianHalf",
                   short_record({std::int64_t{-70}, std::int64_t{-71}, std::int64_t{-60},
                                 std::int64_t{-80}})},
        ValuesCase{"MixedWindow", short_record({-70.5, std::int64_t{-71}, big(std::string(8, '\0') +
                                                                           '\x80')})},
        ValuesCase{"NaNInWindow", short_record({std::int64_t{-70}, kNaN, std::int64_t{-60}})},
        ValuesCase{"NotANumberReading", sensor_record(with(&Readings::humi, NotANumber{}))},
        ValuesCase{"TooShort", DeviceRecord{std::int64_t{1}, std::int64_t{2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogValuesFromNumbers, MissingKeyHasNone) {
  EXPECT_FALSE(get_sensornumbers(DeviceTable{}, "K"));
}

}  // namespace
}  // namespace tolvek
