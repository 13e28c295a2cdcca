/*
 * Runs the history's part of the monitor cycle against a temporary home folder and a fake clock,
 * and checks the three things it feeds: the log file, the day store behind the chart, and the
 * trend. A test chooses the options, then calls cycle(), which writes a device table, reloads it
 * and gives the history its turn; the clock moves only when the test advances it. Results are read
 * from the log file, from the program's global state or from captured error output. The menu tests
 * at the end reuse this setup to open the history page.
 */
#include "monitor/recording/history_keeping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "devicedata/data_file.hpp"
#include "history/day_history.hpp"
#include "history/log_file.hpp"
#include "monitor/base/version.hpp"
#include "monitor/rooms/glance_indication.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::make_table;
using testing::sensor_record;

// 2026-12-15T13:05:00Z, in Central Europe.
constexpr std::int64_t kNow = 1797339900;

// A file that doesn't exist reads as empty text. Binary mode keeps line ends as written, so whole
// files can be compared.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// With battery and pressure at zero, the log leaves these two fields empty, and temperature and
// humidity as well; the first test shows such a line.
DeviceRecord dorvit(std::int64_t co2) {
  testing::Readings r;
  r.batt = std::int64_t{0};
  r.press = std::int64_t{0};
  r.co2 = co2;
  return sensor_record(r);
}

class HistoryKeeping : public testing::ProgramTest {
 protected:
  // The base class goes first, as the log path is built from its home folder. Local time runs an
  // hour ahead of UTC, so 13:05Z appears in the log as 14:05+01:00.
  void SetUp() override {
    ProgramTest::SetUp();
    historyLogPath = home_.path() / kLogFileName;
    fake().set_local_time(kNow, 3600);
  }

  // Starts from default settings each time, so options set by an earlier call don't carry over.
  // Tests that need others, such as the trend, store their own Settings.
  void use(bool log, bool chart) {
    Settings s;
    s.history.log = log;
    s.history.chart = chart;
    settings.store(s);
  }

  // A monitor cycle: the scanner wrote `table` (or nothing new), then the
  // reload and the history's turn.
  void cycle(const DeviceTable* table) {
    // With a null table the data file stays as it is and the reload finds nothing fresh. The count
    // has to be taken before the reload, because the change in it is what tells keep_history
    // whether the bytes are new.
    if (table) testing::write_data_file(dataPath, *table);
    const auto before = fresh_reloads();
    ASSERT_TRUE(reload_devices());
    keep_history(testing::monitor_state().history_keeping, testing::monitor_state().room_table,
                 fresh_reloads() != before);
  }

  void write_log(const std::string& lines) {
    testing::write_bytes(historyLogPath, std::string(kLogHeader) + lines);
  }

  std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_text(historyLogPath));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

// A line needs both new bytes and a new minute. At 14:05:30 there are new bytes but the minute is
// already logged; at 14:06:00 the minute is new but the bytes are not; only the third table meets
// both.
TEST_F(HistoryKeeping, LogsEverySensorOncePerMinuteFromNewBytesOnly) {
  use(true, false);
  state.store("AA");
  const DeviceTable first =
      make_table({{"AA", sensor_record(std::int64_t{812})}, {"D,1", dorvit(1500)}});
  cycle(&first);
  const std::vector<std::string> expected{
      "time,key,co2,temperature,humidity,pressure,battery,rssi",
      "2026-12-15T14:05:00+01:00,AA,812,22.45,45.4,998.25,99,-71",
      "2026-12-15T14:05:00+01:00,\"D,1\",1500,,,,,-71"};
  EXPECT_EQ(log_lines(), expected);

  cycle(nullptr);  // the same bytes
  fake().advance(30);
  const DeviceTable second = make_table({{"AA", sensor_record(std::int64_t{900})}});
  cycle(&second);  // new bytes, the same minute
  EXPECT_EQ(log_lines().size(), 3u);

  fake().advance(30);
  cycle(nullptr);  // a new minute but no new bytes
  EXPECT_EQ(log_lines().size(), 3u);
  const DeviceTable third = make_table({{"AA", sensor_record(std::int64_t{950})}});
  cycle(&third);
  ASSERT_EQ(log_lines().size(), 4u);
  EXPECT_EQ(log_lines()[3], "2026-12-15T14:06:00+01:00,AA,950,22.45,45.4,998.25,99,-71");
}

// A table of more sensors than the chart keeps: the log has every readable
// one once a minute (one that could not be read is logged once it can), the
// chart no more than it keeps, the followed sensor among them, each once a
// minute.
TEST_F(HistoryKeeping, ALargeTableIsLoggedWholeAndChartedBounded) {
  use(true, true);
  // Starting at 100 gives all keys three digits, so their sorted order is also their numeric
  // order.
  const auto key = [](int i) { return "K" + std::to_string(100 + i); };
  state.store(key(79));
  const auto table_of = [&](std::int64_t co2, bool all_readable) {
    DeviceTable table;
    // K105 starts as a record that can't be read, so the first cycle logs 79 of the 80 sensors.
    for (int i = 0; i < 80; ++i) {
      table.set(key(i), i == 5 && !all_readable ? DeviceRecord{RecordValue{std::int64_t{1}}}
                                                : sensor_record(co2));
    }
    return table;
  };
  const DeviceTable first = table_of(800, false), second = table_of(900, true),
                    third = table_of(1000, true);
  cycle(&first);
  EXPECT_EQ(log_lines().size(), 1u + 79);
  fake().advance(5);
  // The other 79 already have their line for 14:05, so K105 adds the only new one. The minute is
  // thus tracked per sensor, not for the whole table.
  cycle(&second);  // the same minute: only the one read at last
  ASSERT_EQ(log_lines().size(), 1u + 80);
  EXPECT_NE(log_lines().back().find(",K105,900,"), std::string::npos) << log_lines().back();
  fake().advance(60);
  cycle(&third);
  EXPECT_EQ(log_lines().size(), 1u + 160);

  EXPECT_EQ(day_history.sensors(), DayHistory::kMaxSensors);
  // The first 64 readable took the places; the followed one then took the
  // place of the first.
  for (const int i : {1, 64, 79}) {
    // The first cycle fills the 64 places with K100 to K164, leaving out K105. K179 is followed
    // and takes the place of K100. The readings of 900 came within the same minute as those of
    // 800, so two remain per sensor.
    const auto day = day_history.day(key(i));
    ASSERT_EQ(day.size(), 2u) << key(i);
    EXPECT_EQ(day.front().co2_ppm(), 800) << key(i);
    EXPECT_EQ(day.back().co2_ppm(), 1000) << key(i);
  }
  // K100 made room, K105 became readable when the store was already full, and K165 came too late
  // for a place.
  for (const int i : {0, 5, 65}) EXPECT_TRUE(day_history.day(key(i)).empty()) << key(i);
}

TEST_F(HistoryKeeping, AtStartTheLogIsTrimmedAndReadBack) {
  use(true, true);
  state.store("AA");
  std::ofstream(historyLogPath, std::ios::binary)
      << kLogHeader << "2026-10-01T10:00:00+02:00,AA,400,,,,,-70\n"  // older than 31 days
      << "2026-12-15T12:00:00+01:00,AA,700,21,40,990,80,-70\n"
      << "2026-12-15T12:01:00+01:00,AA,oops\n"
      << "2026-12-15T13:00:00+01:00,AA,750,21,40,990,80,-70\n";
  // Capture has to begin before the first cycle, since that is when the old log is read and the
  // damaged line reported.
  testing::StderrCapture err;
  const DeviceTable table = make_table({{"AA", sensor_record(std::int64_t{812})}});
  cycle(&table);
  EXPECT_EQ(err.text(), "Tolvek Tray: " + historyLogPath.string() + ": 1 damaged line skipped\n");
  // The old line and the damaged one are gone.
  const auto lines = log_lines();
  // What remains is the header, the lines of 12:00 and 13:00, and the new one of 14:05.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 10), "2026-12-15");
  EXPECT_EQ(lines[2].substr(0, 19), "2026-12-15T13:00:00");

  const auto shown = historyShown.load();
  EXPECT_EQ(shown->key, "AA");
  // Two readings come from the log and the third from the table just read.
  ASSERT_EQ(shown->day.size(), 3u);
  EXPECT_EQ(shown->day[0].co2_ppm(), 700);
  EXPECT_EQ(shown->day[1].co2_ppm(), 750);
  EXPECT_EQ(shown->day[2].co2_ppm(), 812);
}

// AA has a line for 14:05 and BB only one for 14:04, so at 14:05:30 just BB is logged. The last
// logged minute of each sensor must come from the file, as a restarted program remembers nothing.
TEST_F(HistoryKeeping, ARestartWithinTheMinuteLogsNoSensorTwice) {
  use(true, false);
  write_log(
      "2026-12-15T14:04:00+01:00,BB,600,,,,,-70\n"
      "2026-12-15T14:05:00+01:00,AA,800,,,,,-70\n");
  fake().advance(30);
  const DeviceTable table = make_table(
      {{"AA", sensor_record(std::int64_t{812})}, {"BB", sensor_record(std::int64_t{650})}});
  cycle(&table);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].substr(0, 29), "2026-12-15T14:05:30+01:00,BB,");
}

TEST_F(HistoryKeeping, TheLogTurnedOnUnderTheChartIsTrimmedAndReadBack) {
  use(false, true);
  state.store("AA");
  write_log(
      "2026-10-01T10:00:00+02:00,AA,400,,,,,-70\n"  // older than 31 days
      "2026-12-15T12:00:00+01:00,AA,700,21,40,990,80,-70\n");
  const DeviceTable first = make_table({{"AA", sensor_record(std::int64_t{812})}});
  cycle(&first);
  ASSERT_EQ(historyShown.load()->day.size(), 1u);

  use(true, true);
  fake().advance(60);
  // Turning the log on takes effect at the next cycle even without new bytes. The October line is
  // trimmed, which leaves the header and one reading; 812 stays in the chart but is not written to
  // the log afterwards.
  cycle(nullptr);
  EXPECT_EQ(log_lines().size(), 2u);
  // The log's day comes before what was seen while it was off.
  const auto day = historyShown.load()->day;
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0].co2_ppm(), 700);
  EXPECT_EQ(day[1].co2_ppm(), 812);
}

// With the worst sensor followed, the one to chart is WORST at 2000 ppm, not the favourite at 610.
// Its logged 1900 must find a place although the lines before it have filled the store, so the
// reading back has to know which sensor is shown.
TEST_F(HistoryKeeping, TheLogIsReadBackForTheWorstSensor) {
  Settings s;
  s.history.log = true;
  s.history.chart = true;
  s.display.sensor = FollowedSensor::worst;
  settings.store(s);
  state.store("FAV");
  // The day's store is full before the worst sensor's line comes, and then
  // the favourite's.
  std::string lines;
  for (std::size_t i = 0; i < DayHistory::kMaxSensors; ++i)
    lines += "2026-12-15T13:00:00+01:00,S" + std::to_string(i) + ",500,,,,,-70\n";
  write_log(lines + "2026-12-15T13:01:00+01:00,WORST,1900,,,,,-70\n" +
            "2026-12-15T13:01:00+01:00,FAV,600,,,,,-70\n");
  const DeviceTable table = make_table(
      {{"FAV", sensor_record(std::int64_t{610})}, {"WORST", sensor_record(std::int64_t{2000})}});
  cycle(&table);
  const auto shown = historyShown.load();
  EXPECT_EQ(shown->key, "WORST");
  ASSERT_EQ(shown->day.size(), 2u);
  EXPECT_EQ(shown->day[0].co2_ppm(), 1900);
}

TEST_F(HistoryKeeping, AReadingThatIsNoNumberIsLoggedAsAnEmptyField) {
  use(true, false);
  testing::Readings r;
  r.temp = std::nan("");
  r.humi = std::numeric_limits<double>::infinity();
  const DeviceTable table = make_table({{"AA", testing::sensor_record(r)}});
  cycle(&table);
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "2026-12-15T14:05:00+01:00,AA,1500,,,998.25,99,-71");
  // An empty field is valid when read back. A written "nan" or "inf" might not be, and the line
  // could then be lost as damaged at the next start. The header is not counted among the lines.
  LogScan scan = scan_log(historyLogPath, 0, [](LogLine&&) {});
  EXPECT_EQ(scan.lines, 1u);
  EXPECT_EQ(scan.damaged, 0u);
}

TEST_F(HistoryKeeping, TheTrendComesBackFromTheLogAfterARestart) {
  Settings s;
  s.history.log = true;
  s.display.trend = true;
  settings.store(s);
  state.store("AA");
  std::ofstream(historyLogPath, std::ios::binary)
      << kLogHeader << "2026-12-15T13:40:00+01:00,AA,500,,,,,-70\n"  // before the window
      << "2026-12-15T13:52:00+01:00,AA,700,,,,,-70\n"
      << "2026-12-15T13:56:00+01:00,AA,740,,,,,-70\n"
      << "2026-12-15T14:00:00+01:00,AA,780,,,,,-70\n";
  const DeviceTable table = make_table({{"AA", sensor_record(std::int64_t{820})}});
  cycle(&table);
  // The trend is worked out from the readings kept here, so this call must follow the cycle that
  // reads the log. The three logged readings from 13:52 on and the live 820 give about 9.3 ppm a
  // minute; counting the one of 13:40 would make it about 13.
  keep_readings(testing::monitor_state().room_table, true);
  // 10 ppm a minute: rising, not fast.
  EXPECT_EQ(trend_arrow_of("AA", s.display), "\u2197");
  // A sensor without readings gets no arrow rather than a level one.
  EXPECT_EQ(trend_arrow_of("BB", s.display), "");
}

TEST_F(HistoryKeeping, ALogThatCantBeAppendedToIsReportedOnce) {
  use(true, false);
  // A folder in the log's place makes each append fail, whatever rights the user running the test
  // has.
  std::filesystem::create_directory(historyLogPath);
  testing::StderrCapture err;
  for (int i = 0; i < 3; ++i) {
    // Each round has a new value and a new minute, so there is something to log three times; the
    // message must still come once.
    const DeviceTable table = make_table({{"AA", sensor_record(std::int64_t{800 + i})}});
    cycle(&table);
    fake().advance(60);
  }
  const std::string said = err.text();
  const std::string line = "Tolvek Tray: cannot append to " + historyLogPath.string() +
                           "; readings are not logged until it works again\n";
  const auto first = said.find(line);
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
}

TEST_F(HistoryKeeping, WithTheOptionsOffNothingIsKeptOrWritten) {
  use(false, false);
  const DeviceTable table = make_table({{"AA", sensor_record(std::int64_t{812})}});
  cycle(&table);
  EXPECT_FALSE(std::filesystem::exists(historyLogPath));
  EXPECT_EQ(day_history.sensors(), 0u);
  use(false, true);
  cycle(nullptr);
  cycle(&table);
  EXPECT_EQ(day_history.sensors(), 1u);
  EXPECT_FALSE(std::filesystem::exists(historyLogPath));
  use(false, false);
  // Switching the chart off empties the store at the next cycle, without waiting for new bytes.
  cycle(nullptr);
  EXPECT_EQ(day_history.sensors(), 0u);
}

TEST_F(HistoryKeeping, WithTheChartAloneALogFromBeforeIsNeitherReadNorWritten) {
  use(false, true);
  state.store("AA");
  const std::string old_log =
      std::string(kLogHeader) + "2026-12-15T13:00:00+01:00,AA,750,21,40,990,80,-70\n";
  testing::write_bytes(historyLogPath, old_log);
  const DeviceTable table = make_table({{"AA", sensor_record(std::int64_t{812})}});
  cycle(&table);
  // Compared as a whole, so even trimming or rewriting the old log would show up.
  EXPECT_EQ(read_text(historyLogPath), old_log);
  const auto shown = historyShown.load();
  ASSERT_EQ(shown->day.size(), 1u);
  EXPECT_EQ(shown->day[0].co2_ppm(), 812);
}

// Takes over the setup and helpers of HistoryKeeping; the tests of that class are not run again
// for this one.
class HistoryMenu : public HistoryKeeping {
 protected:
  std::vector<std::string> menu_labels() {
    // The icon is made anew at each call, so the labels follow the settings in force at that
    // moment.
    testing::RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
    return testing::labels(icon.menu());
  }
};

TEST_F(HistoryMenu, ShowHistoryOnlyWithTheChartAndBeforeSelectSensor) {
  EXPECT_EQ(menu_labels(), (std::vector<std::string>{VERSION_STRING, "Select sensor", "Quit"}));
  use(false, true);
  EXPECT_EQ(menu_labels(),
            (std::vector<std::string>{VERSION_STRING, "Show history", "Select sensor", "Quit"}));
}

TEST_F(HistoryMenu, ChoosingItWritesThePageAndOpensIt) {
  use(false, true);
  state.store("AA");
  const DeviceTable table = make_table({{"AA", sensor_record(std::int64_t{812})}});
  cycle(&table);
  testing::RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  fake().take_journal();
  ASSERT_TRUE(icon.choose("Show history"));
  // The page is checked both as the path handed to the opener and by its content: the sensor, its
  // latest value and the note for a log that is turned off.
  const auto page = home_.path() / ".cache" / "tolvek-tray" / "history.html";
  EXPECT_EQ(testing::only(fake().journal(), {"open "}),
            (std::vector<std::string>{"open " + page.string()}));
  const std::string html = read_text(page);
  EXPECT_NE(html.find("CO2 of AA"), std::string::npos);
  EXPECT_NE(html.find("Now 812 ppm"), std::string::npos);
  EXPECT_NE(html.find("The log is off"), std::string::npos);
}

#ifndef _WIN32
TEST_F(HistoryMenu, ThePageGoesToAFolderOfTheUsersAloneAndFollowsNoLink) {
  use(false, true);
  const auto folder = home_.path() / ".cache" / "tolvek-tray";
  std::filesystem::create_directories(folder);
  testing::TempDir elsewhere;
  const auto victim = elsewhere.path() / "victim";
  testing::write_bytes(victim, "not a page\n");
  // The link sits at the name with ".new" added. Writing through it would change the file it
  // points to, and renaming it into place would leave a link as the page; the checks below rule
  // out both.
  std::filesystem::create_symlink(victim, folder / "history.html.new");
  testing::RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  ASSERT_TRUE(icon.choose("Show history"));
  EXPECT_EQ(read_text(victim), "not a page\n");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "history.html"));
  EXPECT_EQ(read_text(folder / "history.html").rfind("<!DOCTYPE html>", 0), 0u);
  // The folder existed before with default rights, so they must be narrowed to the owner even when
  // it doesn't have to be created.
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);
}
#endif

TEST_F(HistoryMenu, AnOpenerThatFailsIsReported) {
  use(false, true);
  fake().fail_open(true);
  testing::RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  testing::StderrCapture err;
  // Choosing the item still succeeds, as the entry was found and run; the failure shows only in
  // the error output.
  ASSERT_TRUE(icon.choose("Show history"));
  EXPECT_NE(err.text().find("cannot open"), std::string::npos);
}

}  // namespace
}  // namespace tolvek
