/*
 * Runs the tray program's start-up as a whole against a fake platform and checks what it did, its
 * exit status and the files it left. The fixture empties the paths and supplies images; a test
 * then sets up its hooks or faults and calls tolvek_tray_main, which blocks until Quit is chosen
 * or a failure ends it. Whatever must happen during the run, such as a menu choice or a new table,
 * therefore goes into an icon-creation or sleep hook installed beforehand. The fake's journal of
 * calls gives the order to compare afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "devicedata/data_file.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/base/home.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/startup/demo.hpp"
#include "monitor/startup/icon_folder.hpp"
#include "selection/favourite_file.hpp"
#include "selection/menu.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using testing::make_table;
using testing::RecordingIcon;
using testing::sensor_record;

// Binary mode keeps the bytes as stored. A file that can't be opened gives an empty string, the
// same as an empty file.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StartUp : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Start-up works the paths out itself.
    dataPath.clear();
    configPath.clear();
    provide_images(images_.path());
  }

  void provide_images(const std::filesystem::path& dir) {
    // These are the six names start-up loads. The files hold just the letters png, so the tests
    // rest on names and presence, not on picture data.
    for (const char* name : {"grey", "green", "greenyellow", "yellow", "orange", "red"}) {
      testing::write_bytes(dir / (std::string(name) + ".png"), "png");
    }
    fake().set_image_dir(dir);
  }

  // Quit is chosen during the first 5-second sleep.
  void quit_in_first_cycle() {
    fake().on_sleep([](RecordingIcon& icon, double seconds, int) {
      // Sleeps of other lengths pass by. Quit doesn't break off the cycle it falls in: the journal
      // in the first test goes on with the grey image, the tooltip and two rebuilds after the icon
      // is stopped.
      if (seconds == kCyclePause) {
        EXPECT_TRUE(icon.choose("Quit"));
      }
    });
  }

  std::filesystem::path home() const { return home_.path(); }

  testing::TempDir images_;
};

TEST_F(StartUp, PreparesTheFilesBeforeTheIconAndHandsOverToTheMonitor) {
  // A table left by an earlier run and a remembered sensor.
  testing::write_data_file(home() / "Tolvek_data.dat",
                           make_table({{"AA", sensor_record(std::int64_t{1500})}}));
  write_favourite(home() / "Tolvek_config.ini", "AA");
  // Red differs from the green expected at creation, so the check fails unless start-up sets the
  // colour itself.
  testing::monitor_state().previous_color() = "red";

  std::string data_at_creation, state_at_creation, color_at_creation;
  // The values are copied at the moment the icon is created; read after the run, they could be the
  // work of the monitor cycle instead.
  fake().on_create([&] {
    data_at_creation = read_bytes(home() / "Tolvek_data.dat");
    state_at_creation = *state.load();
    color_at_creation = testing::monitor_state().previous_color();
  });
  quit_in_first_cycle();

  EXPECT_EQ(tolvek_tray_main(testing::monitor_state()), 0);

  EXPECT_EQ(homeDir, home());
  EXPECT_EQ(dataPath, home() / "Tolvek_data.dat");
  EXPECT_EQ(configPath, home() / "Tolvek_config.ini");
  // The sensor table written above has already been replaced by these five bytes when the icon is
  // created.
  EXPECT_EQ(data_at_creation, std::string("\x80\x04\x7d\x94\x2e", 5));
  EXPECT_EQ(state_at_creation, "AA");
  EXPECT_EQ(color_at_creation, "green");
  // The old table is never shown: the selected sensor is not in the fresh
  // one, so the first cycle goes grey.
  EXPECT_EQ(fake().journal(),
            (Ops{"load grey", "create Tolvek Tray grey", "run", "visible 1", "load grey",
                 "load green", "load greenyellow", "load yellow", "load orange", "load red",
                 "launch", "sleep 5", "visible 0", "stop", "image grey",
                 "tooltip Tolvek Tray, no sensor selected", "rebuild", "rebuild"}));
}

TEST_F(StartUp, UnreadableFavouriteFileMeansNoSelection) {
  testing::write_bytes(home() / "Tolvek_config.ini", "mac = AA\n");  // no section
  // A value the file can't have supplied: the empty result shows that start-up overwrote the
  // selection rather than leaving it alone.
  state.store("ZZ");
  quit_in_first_cycle();
  EXPECT_EQ(tolvek_tray_main(), 0);
  EXPECT_EQ(*state.load(), "");
}

TEST_F(StartUp, SensorChosenFromTheMenuIsWatchedFromTheNextCycle) {
  int cycle = 0;
  fake().on_sleep([&](RecordingIcon& icon, double seconds, int) {
    if (seconds != kCyclePause) return;
    // A pause comes before its cycle's indication. Pause 1 writes the table, but nothing is
    // selected, so the icon goes grey; pause 2 selects AA, whose 1500 ppm gives orange and a
    // notification; pause 3 quits, and the unchanged level adds no entry to the filtered journal.
    switch (++cycle) {
      case 1:  // the scanner writes its first table
        testing::write_data_file(dataPath, make_table({{"BB", sensor_record(std::int64_t{600})},
                                                       {"AA", sensor_record(std::int64_t{1500})}}));
        break;
      case 2:  // the grey cycles rebuilt the menu, so it lists both sensors
        EXPECT_TRUE(icon.choose("MAC: AA"));
        break;
      default:
        EXPECT_TRUE(icon.choose("Quit"));
    }
  });
  EXPECT_EQ(tolvek_tray_main(), 0);
  EXPECT_EQ(testing::only(fake().journal(), {"image", "notify", "withdraw"}),
            (Ops{"image grey", "image orange", "withdraw",
                 "notify High level of CO2 detected|Increased level of CO2 detected: 1500ppm "
                 "\nPlease open the windows to ventilate your room"}));
  // The menu choice also goes to the favourite file, from which start-up takes its selection.
  EXPECT_EQ(read_favourite(home() / "Tolvek_config.ini"), "AA");
}

// One way for start-up to fail: arrange breaks a single thing in a set-up that otherwise works.
struct Failure {
  const char* name;
  std::function<void(const std::filesystem::path& home, const std::filesystem::path& images)>
      arrange;
  const char* names;  // what the message must mention
};

TEST_F(StartUp, FailuresEndTheProgramWithOneLineAndStatusOne) {
  // In the first case a directory takes the data file's name, so opening it for writing fails
  // whatever rights the user has.
  const Failure cases[] = {
      {"data file not writable",
       [](auto& home, auto&) { std::filesystem::create_directory(home / "Tolvek_data.dat"); },
       "Tolvek_data.dat"},
      {"grey.png unreadable", [](auto&, auto&) { testing::FakePlatform::get().fail_image("grey"); },
       "grey.png"},
      {"no home directory", [](auto&, auto&) { testing::FakePlatform::get().set_home({}); },
       "home directory"},
      {"no notification area",
       [](auto&, auto&) { testing::FakePlatform::get().fail_icon_creation(true); }, "tray icon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A run changes program-wide state, so every case starts from a reset and gets folders of its
    // own; the directory made by the first case would otherwise break the later ones too.
    testing::reset_program_state();
    testing::TempDir home, images;
    fake().set_home(home.path());
    provide_images(images.path());
    // Must follow the set-up: the case without a home directory clears the home given above, and
    // an earlier call would be undone by set_home.
    c.arrange(home.path(), images.path());

    testing::StderrCapture err;
    EXPECT_EQ(tolvek_tray_main(), 1);
    const std::string text = err.text();
    // With position 0, rfind can match just at the start, which makes this a prefix check.
    EXPECT_EQ(text.rfind("Tolvek Tray: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.names), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(testing::only(fake().journal(), {"create", "run"}), Ops{});
  }
}

TEST_F(StartUp, IconsComeFromTheWorkingDirectoryElseFromWhereTheProgramIsInstalled) {
  testing::TempDir installed, empty;
  provide_images(installed.path());
  fake().set_installed_icon_dir(installed.path());
  for (const bool here : {true, false}) {
    SCOPED_TRACE(here ? "in the working directory" : "installed only");
    // The installed folder holds the icons in both passes, so the first shows that the working
    // directory wins and the second that the installed folder is the fallback.
    const auto workdir = here ? images_.path() : empty.path();
    fake().set_image_dir(workdir);
    // Discards what was recorded before, because the expected list covers one run: grey for
    // creating the icon, then the set of six, grey included.
    fake().take_journal();
    quit_in_first_cycle();
    EXPECT_EQ(tolvek_tray_main(), 0);
    EXPECT_EQ(iconDir, here ? images_.path() : installed.path());
    EXPECT_EQ(testing::only(fake().journal(), {"load", "create"}),
              (Ops{"load grey", "create Tolvek Tray grey", "load grey", "load green",
                   "load greenyellow", "load yellow", "load orange", "load red"}));
  }
}

TEST_F(StartUp, AStartThatCannotShowItsIconLeavesTheDataFileAsItWas) {
  const std::string stale = "a table left by the running copy";
  testing::write_bytes(home() / "Tolvek_data.dat", stale);
  testing::TempDir installed, empty;
  fake().set_installed_icon_dir(installed.path());
  fake().set_image_dir(empty.path());

  // Neither folder holds the icons: one line names both and what to do.
  EXPECT_EQ(tolvek_tray_main(), 1);
  EXPECT_EQ(fake().journal(),
            Ops{"message Tolvek Tray: cannot find its icons: no grey.png in the working "
                "directory (" +
                empty.path().string() + ") or in " + installed.path().string() +
                "; start it from its menu entry, or from the folder that holds its icons"});
  EXPECT_EQ(read_bytes(home() / "Tolvek_data.dat"), stale);

  // Found but unreadable.
  testing::reset_program_state();
  // The reset makes it necessary to give the home again; the data file on disk is still the one
  // from the first part.
  fake().set_home(home());
  provide_images(images_.path());
  fake().fail_image("grey");
  testing::StderrCapture err;
  EXPECT_EQ(tolvek_tray_main(), 1);
  EXPECT_NE(err.text().find("grey.png"), std::string::npos) << err.text();
  EXPECT_EQ(read_bytes(home() / "Tolvek_data.dat"), stale);
}

TEST_F(StartUp, TheDemoSaysItIsADemo) {
  demo = true;
  write_favourite(home() / "Tolvek_config.ini", "AA");
  std::string version;
  fake().on_sleep([&](RecordingIcon& icon, double seconds, int) {
    if (seconds != kCyclePause) return;
    // The empty string marks the first pause, which notes the version label and writes a table
    // with the remembered sensor AA. The second pause quits.
    if (version.empty()) {
      version = icon.menu().at(0).label;
      testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{1500})}}));
    } else {
      EXPECT_TRUE(icon.choose("Quit"));
    }
  });
  EXPECT_EQ(tolvek_tray_main(), 0);
  EXPECT_EQ(version, "Tolvek Tray V1.5 (demo, simulated sensors)");
  EXPECT_EQ(testing::only(fake().journal(), {"create", "notify"}),
            (Ops{"create Tolvek Tray demo grey",
                 "notify Demo: High level of CO2 detected|Increased level of CO2 detected: 1500ppm "
                 "\nPlease open the windows to ventilate your room"}));
}

TEST_F(StartUp, ImageMissingWhenTheMonitorStartsEndsTheProgram) {
  // Grey is still there, so the icon gets created; the failure comes when the monitor loads the
  // full set.
  std::filesystem::remove(images_.path() / "orange.png");
  testing::StderrCapture err;
  EXPECT_EQ(tolvek_tray_main(), 1);
  EXPECT_EQ(err.text(), "Tolvek Tray: cannot read " + (images_.path() / "orange.png").string() +
                            ": No such file or directory\n");
  // The filter lets launch through and the expected list lacks it: the run ended before launching,
  // yet the icon was still hidden and stopped.
  EXPECT_EQ(testing::only(fake().journal(), {"visible", "stop", "launch"}),
            (Ops{"visible 1", "visible 0", "stop"}));
}

}  // namespace
}  // namespace tolvek
