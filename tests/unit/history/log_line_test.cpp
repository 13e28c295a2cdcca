/*
 * Checks how one reading becomes a line of CSV and is read back. The table sends each case through
 * csv_line and then parse_csv_line, so every text in it is both the expected output and an input.
 * The other tests cover what a round trip cannot show: forms found in older logs, lines that must
 * be refused, and times and numbers at their edges. csv_line ends its text with a line break,
 * while parse_csv_line is given the line without it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "history/log_line.hpp"

namespace tolvek {
namespace {

using platform::LocalTime;

// 2026-12-15T13:05:07Z
constexpr std::int64_t kNoonish = 1797339907;

// `text` is the line without its line end; the test adds that for writing and leaves it off for
// reading.
struct LineCase {
  const char* name;
  LogLine line;
  std::string text;
};

// All six values are set, in the order of the columns: CO2, temperature, humidity, pressure,
// battery, rssi.
LogLine sensor(std::string key, LocalTime time) {
  LogLine l;
  l.time = time;
  l.key = std::move(key);
  l.values = {812, 22.45, 45.4, 998.25, 100, -71};
  return l;
}

// Only the first and the last value are set, which leaves four empty fields between them:
// 1500,,,,,-64.5.
LogLine dorvit() {
  LogLine l;
  l.time = {kNoonish, 3600};
  l.key = "AA:BB";
  l.values[LogField::co2] = 1500;
  l.values[LogField::rssi] = -64.5;
  return l;
}

class LogLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogLineTable, WritesTheTextAndReadsItBack) {
  const auto& c = GetParam();
  EXPECT_EQ(csv_line(c.line), c.text + "\n");
  const auto back = parse_csv_line(c.text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->time.utc_seconds, c.line.time.utc_seconds);
  // The offset is compared as well, because the same moment written with another offset would pass
  // the check above.
  EXPECT_EQ(back->time.utc_offset_seconds, c.line.time.utc_offset_seconds);
  EXPECT_EQ(back->key, c.line.key);
  EXPECT_EQ(back->values, c.line.values);
}

// Quotes inside a quoted key are doubled and control characters become backslash escapes. A
// backslash is doubled only within quotes, as unquoted text is read literally. A key that starts
// with an apostrophe before a formula sign gets one more; otherwise reading would take its own
// apostrophe for the guard and turn '+ into +. Across the spring change one second leads from
// 01:59:59 to 03:00:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogLineTable,
    ::testing::Values(
        LineCase{"PlainKeyUnquoted", sensor("C4:7C:8D:6A:1B:2E", {kNoonish, 3600}),
                 "2026-12-15T14:05:07+01:00,C4:7C:8D:6A:1B:2E,812,22.45,45.4,998.25,100,-71"},
        LineCase{"CommaQuoteAndBreakQuoted", sensor("a,b\"c\nd", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,\"a,b\"\"c\\nd\",812,22.45,45.4,998.25,100,-71"},
        // Every control character is escaped, so a line is always one line.
        LineCase{
            "ControlCharactersEscaped", sensor("\r\t\x01\x7f\\", {kNoonish, 0}),
            "2026-12-15T13:05:07+00:00,\"\\r\\t\\x01\\x7F\\\\\",812,22.45,45.4,998.25,100,-71"},
        LineCase{"BackslashAloneNeedsNoQuotes", sensor("a\\nb", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,a\\nb,812,22.45,45.4,998.25,100,-71"},
        LineCase{"EmptyKeyQuoted", sensor("", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,\"\",812,22.45,45.4,998.25,100,-71"},
        // A spreadsheet would take these for formulas.
        LineCase{"FormulaGuarded", sensor("=HYPERLINK(1)", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,'=HYPERLINK(1),812,22.45,45.4,998.25,100,-71"},
        LineCase{"MinusGuarded", sensor("-1", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,'-1,812,22.45,45.4,998.25,100,-71"},
        LineCase{"GuardedAndQuoted", sensor("@a,b", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,\"'@a,b\",812,22.45,45.4,998.25,100,-71"},
        LineCase{"ApostropheGuardedToo", sensor("'+", {kNoonish, 0}),
                 "2026-12-15T13:05:07+00:00,''+,812,22.45,45.4,998.25,100,-71"},
        LineCase{"DorvitHasEmptyFields", dorvit(),
                 "2026-12-15T14:05:07+01:00,AA:BB,1500,,,,,-64.5"},
        LineCase{"NegativeOffsetAndHalfHour", sensor("k", {kNoonish, -(3 * 3600 + 1800)}),
                 "2026-12-15T09:35:07-03:30,k,812,22.45,45.4,998.25,100,-71"},
        // 2026-03-29 01:00Z: Central Europe moves from +01:00 to +02:00.
        LineCase{"BeforeTheSpringChange", sensor("k", {1774745999, 3600}),
                 "2026-03-29T01:59:59+01:00,k,812,22.45,45.4,998.25,100,-71"},
        LineCase{"AfterTheSpringChange", sensor("k", {1774746000, 7200}),
                 "2026-03-29T03:00:00+02:00,k,812,22.45,45.4,998.25,100,-71"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text without a known escape or guard keeps its backslash or apostrophe: a guard counts only
// before a character that would need one, so 'x stays as it is.
TEST(LogLine, KeysOfLogsWrittenBeforeReadAsTheyDid) {
  const struct {
    const char* text;
    const char* key;
  } cases[] = {
      {"2026-12-15T13:05:07+00:00,\"a,b\"\"c\",1,,,,,", "a,b\"c"},
      {"2026-12-15T13:05:07+00:00,\"a\rb,\",1,,,,,", "a\rb,"},    // a raw CR in quotes
      {"2026-12-15T13:05:07+00:00,a\tb\x01,1,,,,,", "a\tb\x01"},  // raw controls, no quotes
      {"2026-12-15T13:05:07+00:00,\"x\\qy,\",1,,,,,", "x\\qy,"},  // no escape
      {"2026-12-15T13:05:07+00:00,'x,1,,,,,", "'x"},              // no guard
      {"2026-12-15T13:05:07+00:00,',1,,,,,", "'"},
  };
  for (const auto& c : cases) {
    const auto line = parse_csv_line(c.text);
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->key, c.key) << c.text;
    // ... and each is written so that it reads back the same.
    const std::string again = csv_line(*line);
    // The first line break must be the last character, so even a key read with raw control
    // characters is written as a single line.
    EXPECT_EQ(again.find('\n'), again.size() - 1) << c.text;
    EXPECT_EQ(parse_csv_line(std::string_view(again).substr(0, again.size() - 1))->key, c.key);
  }
}

// The offset alone tells the two apart: the first is 00:30Z, the second 01:30Z.
TEST(LogLine, TheSameLocalHourTwiceInAutumnStaysTwoMoments) {
  // 2026-10-25: 02:30 happens at +02:00 and again an hour later at +01:00.
  const auto first = parse_iso_local_time("2026-10-25T02:30:00+02:00");
  const auto second = parse_iso_local_time("2026-10-25T02:30:00+01:00");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->utc_seconds - first->utc_seconds, 3600);
}

// The year has to be padded with a zero, or the text would lose its fixed width. The moment lies
// before 1970, so its seconds are negative.
TEST(LogLine, YearsBeforeTheThousandKeepFourDigits) {
  const auto time = parse_iso_local_time("0999-12-31T23:59:59+00:00");
  ASSERT_TRUE(time);
  EXPECT_EQ(iso_local_time(*time), "0999-12-31T23:59:59+00:00");
}

TEST(LogLine, NumbersAreTheShortestThatReadBack) {
  LogLine l = dorvit();
  // The sum is not the double nearest to 0.3, so writing 0.3 would read back as another value; all
  // 17 digits are needed.
  l.values[LogField::co2] = 0.1 + 0.2;
  l.values[LogField::rssi] = 1e21;
  EXPECT_EQ(csv_line(l), "2026-12-15T14:05:07+01:00,AA:BB,0.30000000000000004,,,,,1e+21\n");
}

// Each text but the empty one departs from a good line in one place. A missing key is refused,
// although a quoted empty key is valid, and nan is refused even though number parsers commonly
// accept it.
TEST(LogLine, DamagedLinesAreRefused) {
  for (const char* text : {
           "",
           "2026-12-15T14:05:07Z,k,1,2,3,4,5,6",         // no offset
           "2026-12-15 14:05:07+01:00,k,1,2,3,4,5,6",    // no T
           "2026-02-30T14:05:07+01:00,k,1,2,3,4,5,6",    // no such day
           "2026-12-15T14:05:07+01:00,k,1,2,3,4,5",      // a field short
           "2026-12-15T14:05:07+01:00,k,1,2,3,4,5,6,7",  // a field more
           "2026-12-15T14:05:07+01:00,,1,2,3,4,5,6",     // no key
           "2026-12-15T14:05:07+01:00,\"k,1,2,3,4,5,6",  // quote not closed
           "2026-12-15T14:05:07+01:00,k,1,2,3,4,5,x",    // not a number
           "2026-12-15T14:05:07+01:00,k,1,2,3,nan,5,6",  // not a reading
           "2026-12-15T14:05:07+01:00,k,1,2,3,4,5,6 ",   // trailing space
           "2026-12-15T14:05:07+01:00,k,1,2,3,4,5,6\"",  // quote in a field
       }) {
    EXPECT_FALSE(parse_csv_line(text)) << text;
  }
  // A spreadsheet saving with CR LF is still read.
  EXPECT_TRUE(parse_csv_line("2026-12-15T14:05:07+01:00,k,1,2,3,4,5,6\r"));
}

}  // namespace
}  // namespace tolvek
