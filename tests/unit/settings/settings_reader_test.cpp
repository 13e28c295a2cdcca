/*
 * Feeds short settings texts to read_settings_text() and checks the Settings and the list of
 * problems that come back. Most tests start from a default Settings, set the few fields the text
 * should change and compare the whole, so a stray change to another key fails too. The tests
 * separate three degrees of damage: a bad value costs its own key, an unknown key or section is
 * skipped, and a broken structure puts the whole file back to defaults. The template goes through
 * the same reader, as written and with its keys uncommented. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "settings/settings_file.hpp"

namespace tolvek {
namespace {

// Case is ignored in key names and in word values alike, as in "ICON = Number". Lists may have
// uneven blanks around their commas, and an hour may have one digit, as in 7:00.
TEST(SettingsReader, EveryKeyWithCaseRules) {
  const SettingsRead read = read_settings_text(
      "[Display]\n"
      "ICON = Number\nLabel = ON\ntrend = on\ntrend_steady = 1.5\ntrend_fast = 12\n"
      "sensor = Worst\n"
      "[Alerts]\n"
      "levels = 600,900 , 1200,  1800\nhysteresis = 50\nquiet = 22:30 - 7:00\nsnooze = on\n"
      "recovery = on\nrecovery_level = 550\nrepeat = 30\nurgent = Red\n"
      "[History]\n"
      "log = on\nKeep_Days = 7\nchart = On\n");
  EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
  Settings expected;
  // The values are matched by position: icon, label, trend, trend_steady, trend_fast, sensor. A
  // field added to the struct between them would shift the rest.
  expected.display = {IconStyle::number, true, true, 1.5, 12, FollowedSensor::worst};
  expected.alerts.levels = {600, 900, 1200, 1800};
  expected.alerts.hysteresis = 50;
  // Times are minutes after midnight, so 22:30 is 1350 and 7:00 is 420. The end may be smaller
  // than the start, which makes the quiet hours run past midnight.
  expected.alerts.quiet = QuietHours{22 * 60 + 30, 7 * 60};
  expected.alerts.snooze = expected.alerts.recovery = true;
  expected.alerts.recovery_level = 550;
  expected.alerts.repeat = 30;
  expected.alerts.urgent = UrgentAlerts::red;
  // By position again: log, keep_days, chart.
  expected.history = {true, 7, true};
  EXPECT_EQ(read.settings, expected);
}

// Covers a value of the sensor key that the test above, which uses Worst, does not reach.
TEST(SettingsReader, AnIconForEachRoom) {
  EXPECT_EQ(read_settings_text("[Display]\nsensor = Each\n").settings.display.sensor,
            FollowedSensor::each);
}

TEST(SettingsReader, TemplateGivesDefaults) {
  const SettingsRead read = read_settings_text(settings_template());
  EXPECT_TRUE(read.problems.empty());
  // With its keys commented out, the template must read the same as having no settings at all.
  EXPECT_EQ(read.settings, Settings{});
  // Every key is in it, commented out: taking away the "# " must give a file
  // that reads without a problem, and still the defaults.
  std::string uncommented;
  int keys = 0;
  std::istringstream lines(settings_template());
  for (std::string line; std::getline(lines, line);) {
    const auto name_end = line.find(" =");
    // A key line is "# ", a name of small letters and underscores, then " =". For "# icon = gauge"
    // the first " =" is at 6, and so is the first character from 2 on that can't be in a name, so
    // the line matches. Prose with an equals sign has a blank earlier, the two positions differ
    // and it stays a comment.
    if (line.starts_with("# ") && name_end != std::string::npos &&
        line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", 2) == name_end) {
      line.erase(0, 2);
      ++keys;
    }
    uncommented += line + "\n";
  }
  // The tests give [Display] 6 keys, [Alerts] 8, [History] 3 and [MQTT] 12, together 29. The count
  // also guards the loop: if it matched no line, the checks below would just repeat the ones
  // above. Adding a key to the template means raising this number.
  EXPECT_EQ(keys, 29);
  const SettingsRead all = read_settings_text(uncommented);
  EXPECT_TRUE(all.problems.empty()) << all.problems.front().text;
  EXPECT_EQ(all.settings, Settings{});
}

// Each row: a line in its section, and a part of the one problem it gives.
// The key keeps its default; another key of the file still applies.
TEST(SettingsReader, ValuesThatCantBeRead) {
  // Several rows sit at the edges of number parsing: 1e400 is too large for a double,
  // 18446744073709551616 is 2^64, and nan and inf are words a float parser may accept.
  // 9223372036854775807 fits a signed 64-bit integer and is still refused, so repeat has a lower
  // limit than its digits suggest. A comma after the fourth level makes the list wrong, though no
  // fifth number follows.
  const struct {
    const char* section;
    const char* line;
    const char* problem;
  } cases[] = {
      {"Display", "icon = digits", "icon = digits: use gauge or number"},
      {"Display", "icon =", "use gauge or number"},
      {"Display", "label = yes", "label = yes: use on or off"},
      {"Display", "sensor = best", "use favourite, worst or each"},
      {"Display", "trend_steady = 0", "above 0"},
      {"Display", "trend_steady = -1", "above 0"},
      {"Display", "trend_fast = nan", "trend_fast = nan"},
      {"Display", "trend_fast = inf", "trend_fast = inf"},
      {"Display", "trend_fast = 1e400", "trend_fast"},
      {"Display", "trend_steady = 2 ppm", "trend_steady"},
      {"Alerts", "levels = 700, 1000, 1400", "four whole numbers"},
      {"Alerts", "levels = 700, 1000, 1400, 2000, 3000", "four whole numbers"},
      {"Alerts", "levels = 700, 1000, 1000, 2000", "greater than the one before"},
      {"Alerts", "levels = 0, 1000, 1400, 2000", "than 0"},
      {"Alerts", "levels = 700, 1000, 1400, 99999999999999999999999", "four whole numbers"},
      {"Alerts", "levels = 700, 1000, 1400, 2000,", "four whole numbers"},
      {"Alerts", "levels = 700.5, 1000, 1400, 2000", "four whole numbers"},
      {"Alerts", "hysteresis = -1", "hysteresis = -1: use a whole number"},
      {"Alerts", "hysteresis = 18446744073709551616", "hysteresis"},
      {"Alerts", "quiet = 22:00-22:00", "different start and end"},
      {"Alerts", "quiet = 24:00-07:00", "HH:MM-HH:MM"},
      {"Alerts", "quiet = 22:60-07:00", "HH:MM-HH:MM"},
      {"Alerts", "quiet = 22-07", "HH:MM-HH:MM"},
      {"Alerts", "quiet = 22:00", "HH:MM-HH:MM"},
      {"Alerts", "quiet = 10:00pm-7:00am", "HH:MM-HH:MM"},
      {"Alerts", "snooze = 1", "use on or off"},
      {"Alerts", "recovery_level = 0", "from 1"},
      {"Alerts", "repeat = -5", "repeat = -5: use a whole number of minutes"},
      {"Alerts", "repeat = 9223372036854775807", "repeat"},
      {"Alerts", "urgent = orange", "urgent = orange: use off or red"},
      {"History", "keep_days = 0", "from 1"},
      {"History", "chart = off on", "use on or off"},
      // A % sign that is no reference.
      {"History", "log = 100%", "log = 100%: a % sign must be written %%"},
      // A value continued on the next line is one value.
      {"History", "log = on\n  off", "log = on...: use on or off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The row's line is line 4; another key applies, in another section.
    const bool display = std::string(c.section) == "Display";
    const std::string text =
        display ? "[Display]\n\n\n" + std::string(c.line) + "\n[History]\nchart = on\n"
                : "[Display]\nlabel = on\n[" + std::string(c.section) + "]\n" + c.line + "\n";
    const SettingsRead read = read_settings_text(text);
    ASSERT_EQ(read.problems.size(), 1u) << read.problems.front().text;
    EXPECT_EQ(read.problems[0].line, 4u);
    EXPECT_NE(read.problems[0].text.find(c.problem), std::string::npos) << read.problems[0].text;
    // The conditional below yields the field itself, not a copy, so the assignment sets the one
    // key that the text turned on in the other section.
    Settings expected;
    (display ? expected.history.chart : expected.display.label) = true;
    EXPECT_EQ(read.settings, expected);
  }
}

// Section names are compared with their case, so [display] is unknown and does not count as a
// repeat of [Display]. Keys belong to their section: levels is valid in [Alerts] but unknown in
// [History].
TEST(SettingsReader, UnknownSectionsAndKeys) {
  const SettingsRead read = read_settings_text(
      "[Display]\ncolour = red\nicon = number\n"
      "[display]\nicon = gauge\n"
      "[Sound]\nbeep = on\n"
      "[History]\nlevels = 1, 2, 3, 4\nlog = on\n");
  ASSERT_EQ(read.problems.size(), 4u);
  EXPECT_EQ(read.problems[0].line, 2u);
  EXPECT_EQ(read.problems[0].text,
            "unknown key \"colour\" in [Display]: use icon, label, trend, trend_steady, "
            "trend_fast or sensor");
  EXPECT_EQ(read.problems[1].line, 4u);
  EXPECT_NE(read.problems[1].text.find("unknown section [display]: use [Display]"),
            std::string::npos);
  EXPECT_EQ(read.problems[2].line, 6u);
  EXPECT_EQ(read.problems[3].line, 9u);
  EXPECT_EQ(read.problems[3].text,
            "unknown key \"levels\" in [History]: use log, keep_days or chart");
  Settings expected;
  // The icon = gauge under [display] must not override this value.
  expected.display.icon = IconStyle::number;
  expected.history.log = true;
  EXPECT_EQ(read.settings, expected);
}

TEST(SettingsReader, FilesUnreadableAsAWhole) {
  // The rows are an entry before the first section, a repeated section, a key repeated in another
  // case, a line without an equals sign, and repeated names with control characters in them. Such
  // a name is cut at the control character and ends in "...", so Al\x01rts is shown as Al...
  const struct {
    const char* text;
    std::size_t line;
    // How the line names what it is about: one line, whatever the file holds.
    const char* named;
  } cases[] = {
      {"icon = number\n[Display]\nlabel = on\n", 1, ""},
      {"[Display]\nicon = number\n[Alerts]\n[Display]\n", 4, "section [Display] given twice"},
      {"[Display]\nicon = number\nICON = gauge\n", 3, ""},
      {"[Display]\nicon = number\nlabel on\n", 3, ""},
      {"[Al\x01rts]\n[Al\x01rts]\n", 2, "section [Al...] given twice"},
      {"[Alerts]\nsnooze\x02 = on\nSNOOZE\x02 = off\n", 3,
       "entry \"SNOOZE...\" given twice in [Alerts]"},
  };
  for (const auto& c : cases) {
    const SettingsRead read = read_settings_text(c.text);
    ASSERT_EQ(read.problems.size(), 1u) << c.text;
    EXPECT_EQ(read.problems[0].line, c.line) << c.text;
    EXPECT_NE(read.problems[0].text.find("every setting is at its default"), std::string::npos);
    EXPECT_NE(read.problems[0].text.find(c.named), std::string::npos) << read.problems[0].text;
    EXPECT_EQ(read.settings, Settings{}) << c.text;
  }
}

TEST(SettingsReader, TrendThresholdsAsAPair) {
  // The defaults are 2 and 10, and a threshold that is not given takes part with its default: 9.5
  // alone passes because it is below 10, while 12 alone fails. Equal values fail too. With both
  // given, as in 8 and 8, the problem is put on the later line, 3.
  const struct {
    const char* lines;
    double steady, fast;
    std::size_t problem_line;  // 0: none
  } cases[] = {
      {"trend_steady = 5\ntrend_fast = 20\n", 5, 20, 0},
      {"trend_steady = 9.5\n", 9.5, 10, 0},
      {"trend_steady = 12\n", 2, 10, 2},
      {"trend_fast = 8\ntrend_steady = 8\n", 2, 10, 3},
      {"trend_fast = 1.5\n", 2, 10, 2},
      // The bad value is one problem, the pair that is left another.
      {"trend_steady = x\ntrend_fast = 1\n", 2, 10, 3},
  };
  for (const auto& c : cases) {
    const SettingsRead read = read_settings_text("[Display]\n" + std::string(c.lines));
    // When the pair is refused both thresholds return to their defaults, even if just one of them
    // was written.
    EXPECT_EQ(read.settings.display.trend_steady, c.steady) << c.lines;
    EXPECT_EQ(read.settings.display.trend_fast, c.fast) << c.lines;
    if (c.problem_line == 0) {
      EXPECT_TRUE(read.problems.empty()) << c.lines;
    } else {
      ASSERT_FALSE(read.problems.empty()) << c.lines;
      EXPECT_EQ(read.problems.back().line, c.problem_line) << c.lines;
      EXPECT_NE(read.problems.back().text.find("trend_steady must be below trend_fast"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tolvek
