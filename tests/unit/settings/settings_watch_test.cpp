/*
 * Exercises how the tray reads its settings file, notices edits, reports problems and opens the
 * file in an editor. A test writes the file through the fixture, then calls load_settings and
 * refresh_settings itself or lets run_monitor do the reading, and checks the shared `settings`
 * value, stderr or the fake desktop's journal. The monitor state's `settings_notice` goes into
 * each direct load and refresh, so a problem raised by one read can be withdrawn by a later one.
 * Tests of the running monitor work inside the fake's sleep callback: it edits the file between
 * cycles and must call exit_tray, which ends the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devicedata/data_file.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/base/version.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/settings_file/edit_settings.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings_file.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::RecordingIcon;
using testing::StderrCapture;

class SettingsFile : public testing::ProgramTest {
 protected:
  void write(const std::string& text) { testing::write_bytes(settingsPath, text); }

  static std::filesystem::file_time_type modified(const std::filesystem::path& path) {
    return std::filesystem::last_write_time(path);
  }

  // Has to match, character for character, the menu line for testing::sensor_record(500); a change
  // to that record's other values or to the line's format must be repeated here.
  static std::string line_of_500() {
    return "Tolvek Sensor | MAC: AA | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | P: "
           "998.25mbar | CO2: 500ppm";
  }

  // Counts line ends, so a last line without a newline would not be counted.
  static std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

// The steps build on each other: each one depends on the file, and on the file time, that the step
// before it left behind.
TEST_F(SettingsFile, EveryKindOfChangeIsReadAgain) {
  using namespace std::chrono_literals;
  write("[Display]\nicon = number\n");
  load_settings(testing::monitor_state().settings_notice);
  EXPECT_EQ(settings.load()->display.icon, IconStyle::number);

  // Unchanged: not read again, whatever the value in force is now.
  Settings marked;
  // The value 5 exists in memory alone. The file does not set keep_days, so reading it again would
  // bring back the default and give the extra read away.
  marked.history.keep_days = 5;
  settings.store(marked);
  refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_EQ(settings.load()->history.keep_days, 5);

  // An edit of another size.
  write("[Display]\nicon = number\nlabel = on\n");
  // keep_days goes from 5 back to 31, its default: a read starts from fresh defaults and does not
  // lay the file over the value in force.
  refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_TRUE(settings.load()->display.label);
  EXPECT_EQ(settings.load()->history.keep_days, 31);

  // An edit of the same size, told apart only by the finest step of its time.
  auto time = modified(settingsPath);
  // "on" and "no" are equally long, so the size cannot reveal this edit. The time was taken before
  // the write and is set one step past it below, which leaves that step as the difference to
  // notice.
  write("[Display]\nicon = number\nlabel = no\n");
#ifdef _WIN32
  // Windows keeps file times in units of 100 ns, so a step of 1 ns cannot be expressed there.
  std::filesystem::last_write_time(settingsPath, time + 100ns);
#else
  std::filesystem::last_write_time(settingsPath, time + 1ns);
#endif
  refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_FALSE(settings.load()->display.label);

  // Replaced by a rename: same size and time, another file.
  time = modified(settingsPath);
  const auto replacement = settingsPath.parent_path() / "replacement.ini";
  testing::write_bytes(replacement, "[Display]\nicon = gauge\nlabel = on\n");
  // A rename keeps the file's modification time, so the old time is put on the replacement before
  // it moves into place.
  std::filesystem::last_write_time(replacement, time);
  std::filesystem::rename(replacement, settingsPath);
  refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_EQ(settings.load()->display.icon, IconStyle::gauge);
  EXPECT_TRUE(settings.load()->display.label);

  // Deleted: the defaults are back.
  std::filesystem::remove(settingsPath);
  refresh_settings(testing::monitor_state().settings_notice);
  // Compares the whole struct, so a setting left over from the deleted file would fail here.
  EXPECT_EQ(*settings.load(), Settings{});

  // Created again.
  write("[History]\nkeep_days = 3\n");
  refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_EQ(settings.load()->history.keep_days, 3);
}

// Loads a file with one good and one bad line, then checks that stderr grows when the file changes
// and not on each look at it.
TEST_F(SettingsFile, ProblemsAreReportedOncePerChange) {
  write("[Display]\nlabel = on\n\nicon = digits\n");
  StderrCapture err;
  load_settings(testing::monitor_state().settings_notice);
  const std::string line =
      "Tolvek Tray: " + settingsPath.string() + " line 4: icon = digits: use gauge or number\n";
  EXPECT_EQ(err.text(), line);
  // The bad line costs nothing but itself: label, set two lines earlier, is still applied.
  EXPECT_TRUE(settings.load()->display.label);
  for (int i = 0; i < 3; ++i) refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_EQ(err.text(), line);

  // The content stays the same. A new time alone counts as a change, so the file is read again and
  // the same message appears a second time.
  std::filesystem::last_write_time(settingsPath, modified(settingsPath) + std::chrono::seconds(1));
  refresh_settings(testing::monitor_state().settings_notice);
  EXPECT_EQ(err.text(), line + line);
}

TEST_F(SettingsFile, FileUnreadableAsAWhole) {
  // Each case makes the file unusable in another way: a setting ahead of any section, 1048577
  // bytes where 1048576 are allowed, and a byte order mark followed by FF, a byte that never
  // occurs in UTF-8.
  const struct {
    std::string content;
    const char* problem;
  } cases[] = {
      {"label = on\n[Display]\n",
       " line 1: a line before the first [section]; the whole file "
       "is ignored and every setting is at its default\n"},
      {std::string(1024 * 1024 + 1, '#'),
       ": is larger than 1048576 bytes; every setting is at its default\n"},
      {"\xEF\xBB\xBF[Display]\nlabel = \xFF\n",
       ": is not UTF-8 text after its byte order mark; every setting is at its default\n"},
  };
  Settings changed;
  changed.display.label = true;
  for (const auto& c : cases) {
    write(c.content);
    // Stored anew before each load, so that finding the defaults afterwards proves the load
    // replaced the value and did not just leave it alone.
    settings.store(changed);
    StderrCapture err;
    load_settings(testing::monitor_state().settings_notice);
    EXPECT_EQ(err.text(), "Tolvek Tray: " + settingsPath.string() + c.problem);
    EXPECT_EQ(*settings.load(), Settings{});
  }
}

TEST_F(SettingsFile, ManyProblemsGiveBoundedOutput) {
  std::string text = "[Display]\n";
  for (int i = 0; i < 1000; ++i) text += "key" + std::to_string(i) + " = 1\n";
  write(text);
  StderrCapture err;
  load_settings(testing::monitor_state().settings_notice);
  // 20 problems are written out and one closing line counts the rest: 1000 - 20 = 980, 21 lines in
  // all.
  EXPECT_EQ(count_lines(err.text()), 21u);
  EXPECT_NE(err.text().find("980 more lines are not applied"), std::string::npos);
}

TEST_F(SettingsFile, MonitorPicksAnEditUpInTheNextCycle) {
  testing::write_data_file(
      dataPath, testing::make_table({{"AA", testing::sensor_record(std::int64_t{1500})}}));
  state.store("AA");
  // A value stored by hand stays while there is no file.
  Settings stored;
  // The file written later does not mention trend, so its fall from true to false shows that the
  // edit replaced the whole value.
  stored.display.trend = true;
  settings.store(stored);
  RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  // The callback captures these by value and so shares ownership; the vectors live as long as
  // whichever of the test and the stored callback lasts longer.
  auto labels = std::make_shared<std::vector<bool>>();
  auto trends = std::make_shared<std::vector<bool>>();
  fake().on_sleep([this, labels, trends](RecordingIcon& i, double seconds, int) {
    // The callback hears of sleeps of other lengths too; counting those would shift the cycle
    // numbers used below.
    if (seconds != kCyclePause) return;
    labels->push_back(settings.load()->display.label);
    trends->push_back(settings.load()->display.trend);
    // The values are recorded before the write, so the first two entries show the state before the
    // edit and the third is the first to show it.
    if (labels->size() == 2) write("[Display]\nlabel = on\n");
    if (labels->size() == 4) exit_tray(i);
  });
  EXPECT_EQ(run_monitor(testing::monitor_state(), icon), 0);
  EXPECT_EQ(*labels, (std::vector<bool>{false, false, true, true}));
  EXPECT_EQ(*trends, (std::vector<bool>{true, true, false, false}));
}

// Where desktop users look: each read that leaves problems raises one
// notice with the first of them, and the menu offers the file until it is
// fixed, when both go.
TEST_F(SettingsFile, ProblemsReachTheDesktopUntilTheFileIsFixed) {
  testing::write_data_file(
      dataPath, testing::make_table({{"AA", testing::sensor_record(std::int64_t{500})}}));
  state.store("AA");
  write("[Display]\nicon = digits\nlabel = maybe\n");
  StderrCapture err;
  // Raises the first notice, before the monitor runs. Two lines are bad, hence "(and 1 more)"
  // after the first of them.
  load_settings(testing::monitor_state().settings_notice);
  RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  const std::string kItem = "Settings have problems (open)";
  auto menus = std::make_shared<std::vector<std::vector<std::string>>>();
  fake().on_sleep([this, menus](RecordingIcon& i, double seconds, int) {
    if (seconds != kCyclePause) return;
    menus->push_back(testing::labels(i.menu()));
    // The second file repairs icon and leaves one bad line, so its notice has no "more" part; the
    // third file has no problem and withdraws the notice.
    if (menus->size() == 2) write("[Display]\nicon = number\n[Alerts]\nsnooze = of\n");
    if (menus->size() == 3) write("[Display]\nicon = number\n");
    if (menus->size() == 4) exit_tray(i);
  });
  EXPECT_EQ(run_monitor(testing::monitor_state(), icon), 0);

  const std::string file = settingsPath.string();
  EXPECT_EQ(
      testing::only(fake().journal(), {"notice", "withdraw notice"}),
      (std::vector<std::string>{
          "notice settings|Tolvek Tray settings|" + file +
              " line 2: icon = digits: use gauge or number (and 1 more)",
          "notice settings|Tolvek Tray settings|" + file + " line 4: snooze = of: use on or off",
          "withdraw notice settings"}));
  // Built before the first reading; the item stays while problems remain.
  ASSERT_EQ(menus->size(), 4u);
  EXPECT_EQ((*menus)[0],
            (std::vector<std::string>{VERSION_STRING, "Select sensor", kItem, "Quit"}));
  // Guards the index below: size() is unsigned, and subtracting 2 from less would wrap around.
  ASSERT_GE((*menus)[2].size(), 2u);
  // Counted from the end, just above Quit, because the readings now shown higher up change the
  // item's distance from the top.
  EXPECT_EQ((*menus)[2][(*menus)[2].size() - 2], kItem);
  EXPECT_EQ(testing::labels(icon.menu()),
            (std::vector<std::string>{VERSION_STRING, line_of_500(), "Select sensor", "Quit"}));
}

// The menu item opens the file as --edit-settings does; where no editor
// opens, a notice names the file.
TEST_F(SettingsFile, TheMenuItemOpensTheFile) {
  write("[Display]\nicon = digits\n");
  testing::StderrCapture err;
  load_settings(testing::monitor_state().settings_notice);
  RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  // Empties the journal, so that the comparison sees what the click does and nothing from the
  // load.
  fake().take_journal();
  ASSERT_TRUE(icon.choose("Settings have problems (open)"));
  EXPECT_EQ(fake().take_journal(), (std::vector<std::string>{"open " + settingsPath.string()}));

  // The attempt to open is still journalled first, and the notice follows it.
  fake().fail_open(true);
  ASSERT_TRUE(icon.choose("Settings have problems (open)"));
  EXPECT_EQ(fake().take_journal(),
            (std::vector<std::string>{
                "open " + settingsPath.string(),
                "notice settings|Tolvek Tray settings|Could not open an editor for the settings "
                "file; open " +
                    settingsPath.string() + " with any text editor."}));
}

// The file is looked at after the cycle's sleep: an edit made while the
// monitor sleeps is in force in the indication that follows.
TEST_F(SettingsFile, AnEditShowsInTheCycleItWasMadeIn) {
  testing::write_data_file(
      dataPath, testing::make_table({{"AA", testing::sensor_record(std::int64_t{1500})}}));
  state.store("AA");
  RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  fake().on_sleep([this](RecordingIcon& i, double seconds, int index) {
    if (seconds != kCyclePause) return;
    if (index == 0) write("[Display]\nlabel = on\n");
    if (index == 1) exit_tray(i);
  });
  EXPECT_EQ(run_monitor(testing::monitor_state(), icon), 0);
  // With the other entries filtered out, a label right after the first sleep proves that the edit
  // took effect without a second sleep in between.
  const auto journal = testing::only(fake().journal(), {"sleep", "label"});
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[0], "sleep 5");
  // rfind with position 0 can match at the very start only, which makes it a test for a prefix.
  EXPECT_EQ(journal[1].rfind("label 1500 ppm|", 0), 0u) << journal[1];
}

class EditSettings : public SettingsFile {
 protected:
  std::string read_back() {
    std::ifstream in(settingsPath);  // text mode, as it was written
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(EditSettings, CreatesTheFileFromTheTemplateAndOpensIt) {
  EXPECT_EQ(edit_settings_main(), 0);
  EXPECT_EQ(read_back(), settings_template());
  EXPECT_EQ(fake().journal(), (std::vector<std::string>{"open " + settingsPath.string()}));
  // One entry in the home folder: the settings file itself, with no temporary file left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_.path()), {}), 1);
}

TEST_F(EditSettings, KeepsAnExistingFile) {
  write("[Display]\nicon = number\n");
  EXPECT_EQ(edit_settings_main(), 0);
  EXPECT_EQ(read_back(), "[Display]\nicon = number\n");
  EXPECT_EQ(fake().journal(), (std::vector<std::string>{"open " + settingsPath.string()}));
}

#ifndef _WIN32
// Puts a link at the settings path plus ".new". Writing through it would change the linked file,
// and renaming it into place would make the settings path a link; the checks below rule out both.
TEST_F(EditSettings, ALinkWhereTheFileWasOnceWrittenFirstIsLeftAlone) {
  testing::TempDir elsewhere;
  const auto victim = elsewhere.path() / "victim";
  testing::write_bytes(victim, "not the settings\n");
  std::filesystem::create_symlink(victim, settingsPath.string() + ".new");
  EXPECT_EQ(edit_settings_main(), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(settingsPath));
  EXPECT_EQ(read_back(), settings_template());
  std::ifstream in(victim);
  std::stringstream victim_text;
  victim_text << in.rdbuf();
  EXPECT_EQ(victim_text.str(), "not the settings\n");
}
#endif

// When no editor opens, the exit code is 1 and the second journal entry is a message that contains
// the path.
TEST_F(EditSettings, ShowsThePathWhenNoEditorOpens) {
  fake().fail_open(true);
  EXPECT_EQ(edit_settings_main(), 1);
  const auto journal = fake().journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_NE(journal[1].find("message "), std::string::npos);
  EXPECT_NE(journal[1].find(settingsPath.string()), std::string::npos);
}

}  // namespace
}  // namespace tolvek
