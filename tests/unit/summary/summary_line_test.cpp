/*
 * Checks the text line built from a device's record, and the battery percentage inside it. Most
 * checks start from a set of readings, change one or two of them, turn them into a record, put
 * that in a one-entry table and compare the line asked for by key with the full text expected. A
 * missing line is a result of its own, written std::nullopt. The table of cases covers rounding,
 * numbers beyond 64 bits and readings that can't be written; the tests after it cover given names,
 * short records, unknown keys and the percentage by itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "devicedata/sensor_string.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::Readings;
using testing::sensor_record;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Makes a literal a std::int64_t, so that the record holds a whole number. Whole and real values
// are kept apart here: W(4537) and 4537.0 are separate cases, even where both must give the same
// text.
constexpr std::int64_t W(std::int64_t v) {
  return v;
}

// A whole number beyond 64 bits from its two's complement bytes ("00 01",
// least significant first), kept alive for the test run.
BigWhole big(std::string_view hex) {
  // A list never moves its elements, so a string handed to one BigWhole stays where it is when
  // later calls add more.
  static std::list<std::string> kept;
  std::string bytes;
  // Each byte takes three characters, two digits and a space. The last has no space after it, so
  // the test is for i + 1, not i + 2.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return BigWhole{kept.emplace_back(std::move(bytes))};
}

// The ninth byte counts units of 2^64, and 0x40 is 64 of them: 2^6 * 2^64 = 2^70. It must be
// defined above kLineCases, which uses it, because globals of one source file are initialised in
// the order they are written.
const BigWhole kTwo70 = big("00 00 00 00 00 00 00 00 40");

// 1793 bytes: beyond the length written out as digits.
BigWhole too_long_to_write() {
  // The last byte is 7F, not FF: its top bit is the sign, so this is the positive number 2^14343 -
  // 1. With FF on top the whole would be just -1.
  std::string hex;
  for (int i = 0; i < 1792; ++i) hex += "FF ";
  return big(hex + "7F");
}

std::optional<std::string> line_of(const DeviceRecord& record, const std::string& key = "K") {
  DeviceTable table;
  table.set(key, record);
  return get_sensorstring(table, key);
}

// The full-form line with the defaults of Readings, given its variable parts.
std::string sensor_line(std::string rssi = "-71", std::string batt = "99", std::string rh = "45.4",
                        std::string t = "22.45", std::string p = "998.25",
                        std::string co2 = "1500") {
  return "Tolvek Sensor | MAC: K | RSSI: " + rssi + " | Batt: " + batt + "% | RH: " + rh +
         "% | T: " + t + "\u00B0C | P: " + p + "mbar | CO2: " + co2 + "ppm";
}

TEST(SummaryLine, ExampleSensor) {
  // The degree sign is spelt as its two UTF-8 bytes here, which pins the encoding. The literal has
  // to break after \xB0, because the C that follows is a hex digit and would be read as part of
  // the escape.
  EXPECT_EQ(line_of(sensor_record(Readings{}), "AA:BB:CC:DD:EE:FF"),
            "Tolvek Sensor | MAC: AA:BB:CC:DD:EE:FF | RSSI: -71 | Batt: 99% | RH: 45.4% | "
            "T: 22.45\xC2\xB0"
            "C | P: 998.25mbar | CO2: 1500ppm");
}

TEST(SummaryLine, KeyIsJoinedVerbatim) {
  // A key full of printf directives must come out unchanged, which it wouldn't if it were ever
  // used as a format.
  EXPECT_EQ(line_of(sensor_record(Readings{}), "%d%s%%"),
            "Tolvek Sensor | MAC: %d%s%% | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | "
            "P: 998.25mbar | CO2: 1500ppm");
}

// One row of the table: the readings to write and the line they must give, std::nullopt where
// there must be none. The name also becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores.
struct LineCase {
  const char* name;
  Readings readings;
  std::optional<std::string> expected;
};

// Takes the readings by value and changes one field through a member pointer, so a case names only
// what differs from the defaults.
Readings with(Readings r, RecordValue Readings::*field, RecordValue value) {
  r.*field = value;
  return r;
}

// Replaces all the RSSI values. The line shows their median, so the cases choose what lands in the
// middle: of nine values, the fifth in order.
Readings with_rssi(std::vector<RecordValue> rssi) {
  Readings r;
  r.rssi = std::move(rssi);
  return r;
}

// Readings for the short form, which needs both a battery of at most 3000 mV and a pressure of
// exactly zero. With a higher battery the same readings give the full form.
Readings dorvit(RecordValue batt) {
  Readings r;
  r.batt = batt;
  r.press = W(0);
  return r;
}

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class SummaryLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(SummaryLineCases, Fill) {
  EXPECT_EQ(line_of(sensor_record(GetParam().readings)), GetParam().expected);
}

// Expected values follow from the scales: the battery runs from 0% at 3000 mV to 100% at 4500,
// humidity and temperature are hundredths, pressure is ten-thousandths. So a pressure of 1 is
// 0.0001 and prints as 0.00, yet still isn't zero. Humidity 4525 is 45.25, exact in binary, and
// goes to the even 45.2. In the huge RSSI case 2^64, 2^64 + 1 and 2^64 + 2 are all the same
// double, so only an exact comparison puts 2^64 + 1 fifth. NaN prints as text in a fixed-point
// field, but fails the line where a whole number is due.
const LineCase kLineCases[] = {
    // Battery and the two device forms.
    {"Dorvit_at_3000mV", dorvit(W(3000)), "Tolvek Dorvit | MAC: K | RSSI: -71 | CO2: 1500ppm"},
    {"Dorvit_below_3000mV", dorvit(W(2400)), "Tolvek Dorvit | MAC: K | RSSI: -71 | CO2: 1500ppm"},
    {"Sensor_at_3001mV_with_no_pressure", dorvit(W(3001)),
     sensor_line("-71", "0", "45.4", "22.45", "0.00")},
    {"full_battery_at_4500mV", with({}, &Readings::batt, W(4500)), sensor_line("-71", "100")},
    {"full_battery_above_4500mV", with({}, &Readings::batt, 5000.0), sensor_line("-71", "100")},
    {"Dorvit_needs_pressure_exactly_zero", with(dorvit(W(3000)), &Readings::press, W(1)),
     sensor_line("-71", "0", "45.4", "22.45", "0.00")},
    // Fixed-point fills round the exact binary value, halves to even.
    {"humidity_half_to_even", with({}, &Readings::humi, W(4525)), sensor_line("-71", "99", "45.2")},
    {"humidity_real_number", with({}, &Readings::humi, 4537.0), sensor_line()},
    {"negative_temperature", with({}, &Readings::temp, W(-512)),
     sensor_line("-71", "99", "45.4", "-5.12")},
    {"temperature_rounding_up", with({}, &Readings::temp, W(2246)),
     sensor_line("-71", "99", "45.4", "22.46")},
    {"not_a_number_humidity_written_as_printf_does", with({}, &Readings::humi, kNaN),
     sensor_line("-71", "99", "nan")},
    // %d cuts towards zero.
    {"real_rssi_median_cut_towards_zero",
     with_rssi({-70.5, -70.5, -70.5, -80.0, -60.0, -90.0, -50.0, -71.0, -69.0}),
     sensor_line("-70")},
    {"co2_real_cut", with({}, &Readings::co2, 1500.99),
     sensor_line("-71", "99", "45.4", "22.45", "998.25", "1500")},
    {"small_negative_real_is_zero", with({}, &Readings::co2, -0.5),
     sensor_line("-71", "99", "45.4", "22.45", "998.25", "0")},
    {"mixed_whole_and_real_rssi",
     with_rssi({W(-80), -70.25, W(-75), W(-60), W(-90), -72.0, W(-71), W(-65), W(-68)}),
     sensor_line("-71")},
    // Values that are never shortened.
    {"huge_whole_co2", with({}, &Readings::co2, std::numeric_limits<std::int64_t>::max()),
     sensor_line("-71", "99", "45.4", "22.45", "998.25", "9223372036854775807")},
    {"co2_beyond_64_bits", with({}, &Readings::co2, kTwo70),
     sensor_line("-71", "99", "45.4", "22.45", "998.25", "1180591620717411303424")},
    {"negative_co2_beyond_64_bits", with({}, &Readings::co2, big("00 00 00 00 00 00 00 00 FF")),
     sensor_line("-71", "99", "45.4", "22.45", "998.25", "-18446744073709551616")},
    {"rssi_beyond_64_bits_ordered_exactly",
     with_rssi({big("00 00 00 00 00 00 00 00 02"), 1e300, big("02 00 00 00 00 00 00 00 01"), W(7),
                big("00 00 00 00 00 00 00 00 C0"), 18446744073709551616.0,
                big("00 00 00 00 00 00 00 00 FF"), kTwo70, big("01 00 00 00 00 00 00 00 01")}),
     sensor_line("18446744073709551617")},
    {"battery_beyond_64_bits_is_full", with({}, &Readings::batt, kTwo70),
     sensor_line("-71", "100")},
    {"huge_real_co2_has_all_digits", with({}, &Readings::co2, 1e300),
     sensor_line("-71", "99", "45.4", "22.45", "998.25",
                 "10000000000000000525047602552044202487044685811081591549158541155118024579889"
                 "08195786371375080447864043704443832883878176942523235360430575644792184786706"
                 "98284838720092657580373783023379478809005936895323497079994508111903896764088"
                 "0074652742780142494579258788820056842838115669472196386865459400540160")},
    {"huge_pressure", with({}, &Readings::press, 1e30),
     sensor_line("-71", "99", "45.4", "22.45", "100000000000000004764729344.00")},
    // Failures.
    {"co2_not_a_number_value", with({}, &Readings::co2, NotANumber{}), std::nullopt},
    {"co2_NaN", with({}, &Readings::co2, kNaN), std::nullopt},
    {"co2_infinite", with({}, &Readings::co2, kInf), std::nullopt},
    {"co2_too_long_to_write", with({}, &Readings::co2, too_long_to_write()), std::nullopt},
    {"battery_NaN", with({}, &Readings::batt, kNaN), std::nullopt},
    {"battery_not_a_number_value", with({}, &Readings::batt, NotANumber{}), std::nullopt},
    {"rssi_infinite", with_rssi({kInf, kInf, kInf, kInf, kInf, W(1), W(1), W(1), W(1)}),
     std::nullopt},
    {"rssi_NaN", with_rssi({kNaN, W(-70)}), std::nullopt},
    {"rssi_not_a_number_value", with_rssi({W(-70), NotANumber{}}), std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(All, SummaryLineCases, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A name replaces the kind and the key; everything after them stays. The
// settings reader bounds and trims names, so the line takes one as it is.
TEST(SummaryLine, NamedSensorStartsWithItsName) {
  // Must outlive the cases below, which keep only a pointer to its characters.
  const std::string forty = "Kitchen and dining room, ground floor 12";
  ASSERT_EQ(forty.size(), 40u);
  const struct {
    const char* name;
    DeviceRecord record;
    std::string expected;
  } cases[] = {
      {"Bedroom", sensor_record(Readings{}),
       "Bedroom | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | P: 998.25mbar | "
       "CO2: 1500ppm"},
      {"Bedroom", sensor_record(dorvit(W(3000))), "Bedroom | RSSI: -71 | CO2: 1500ppm"},
      {"", sensor_record(dorvit(W(3000))), "Tolvek Dorvit | MAC: K | RSSI: -71 | CO2: 1500ppm"},
      {"", sensor_record(Readings{}), sensor_line()},
      {"Hall | upstairs", sensor_record(dorvit(W(3000))),
       "Hall | upstairs | RSSI: -71 | CO2: 1500ppm"},
      {"Kinderzimmer Ä, спальня, 寝室", sensor_record(dorvit(W(3000))),
       "Kinderzimmer Ä, спальня, 寝室 | RSSI: -71 | CO2: 1500ppm"},
      {forty.c_str(), sensor_record(dorvit(W(3000))), forty + " | RSSI: -71 | CO2: 1500ppm"},
  };
  // The name is taken as it stands, so one that contains the line's own separator, or letters
  // outside ASCII, is neither escaped nor cut.
  for (const auto& c : cases) {
    DeviceTable table;
    table.set("K", c.record);
    EXPECT_EQ(get_sensorstring(table, "K", c.name), c.expected) << c.name;
  }
  // A name never makes a line of a record that has none.
  DeviceTable table;
  // Three numbers leave no RSSI values, so there is no line to put the name on; the key L isn't in
  // the table at all.
  table.set("K", DeviceRecord{W(1), W(2), W(3)});
  EXPECT_EQ(get_sensorstring(table, "K", "Bedroom"), std::nullopt);
  EXPECT_EQ(get_sensorstring(table, "L", "Bedroom"), std::nullopt);
}

TEST(SummaryLine, PositionsOutsideTheReadIndicesAreIgnored) {
  // A NotANumber in a position that is read makes the whole line fail, as the cases above show. An
  // unchanged line therefore proves that positions 0 and 16 are not read.
  DeviceRecord record = sensor_record(Readings{});
  record[0] = NotANumber{};
  record[16] = NotANumber{};
  EXPECT_EQ(line_of(record), sensor_line());
}

TEST(SummaryLine, ShortRecords) {
  // 7 numbers: the RSSI window is positions 3..6 (humidity, temperature,
  // pressure, CO2), an even count: the mean of 2244 and 4537, cut.
  const DeviceRecord seven{W(0), W(4499), W(0), W(4537), W(2244), W(9982500), W(1500)};
  // The battery is read six places from the end, here position 1: 4499 mV is 99.93%, cut to 99.
  // The median is (2244 + 4537) / 2 = 3390.5, cut to 3390. A record of five numbers has no sixth
  // place from the end.
  EXPECT_EQ(line_of(seven), sensor_line("3390", "99", "45.4", "22.44"));

  EXPECT_EQ(line_of({W(1), W(2), W(3)}), std::nullopt);                   // empty RSSI window
  EXPECT_EQ(line_of({W(0), W(0), W(0), W(-70), W(1500)}), std::nullopt);  // no battery position
  EXPECT_EQ(line_of({}), std::nullopt);
}

TEST(SummaryLine, UnknownKeyFails) {
  DeviceTable table;
  table.set("AA", sensor_record(Readings{}));
  // Keys are compared exactly, so the same letters in lower case are another key.
  EXPECT_EQ(get_sensorstring(table, "aa"), std::nullopt);
  EXPECT_EQ(get_sensorstring(table, ""), std::nullopt);
}

TEST(BatteryPercent, Boundaries) {
  EXPECT_EQ(calc_batt_percent(4500), 100);
  EXPECT_EQ(calc_batt_percent(9000), 100);
  EXPECT_EQ(calc_batt_percent(3000), 0);
  EXPECT_EQ(calc_batt_percent(-5), 0);
  // The percentage comes back unrounded, 1 / 1500 of the range for each millivolt. Cutting it to a
  // whole number is left to the line, which shows 4499 mV as 99.
  EXPECT_DOUBLE_EQ(calc_batt_percent(3001), 100.0 / 1500);
  EXPECT_DOUBLE_EQ(calc_batt_percent(4499), 100.0 * 1499 / 1500);
  // NaN must pass through and not be clamped to 0 or 100, since that is how a NaN battery comes to
  // fail the line.
  EXPECT_TRUE(std::isnan(calc_batt_percent(kNaN)));
}

}  // namespace
}  // namespace tolvek
