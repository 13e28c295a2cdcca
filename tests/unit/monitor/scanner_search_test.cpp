#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devicedata/data_file.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/startup/scanner_search.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using platform::ScannerFound;
using testing::make_table;
using testing::only;
using testing::RecordingIcon;
using testing::sensor_record;

const std::string kOnPath =
    "no scanner found: put Tolvek_scanner.exe on the PATH, for example in /usr/local/bin";
const std::string kScanning = "scanning... come back later...";
const std::string kNotice =
    "notice no-scanner|Tolvek Tray can't find its scanner|Put Tolvek_scanner.exe on the PATH, "
    "for example in /usr/local/bin.\nTolvek Tray looks again every 150 seconds.";

class ScannerSearch : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    testing::write_data_file(dataPath, DeviceTable{});
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", nullptr, tray_menu);
  }

  // Runs the monitor; during each 5-second sleep `during` is called with the
  // cycle's number, from 1, and may end the run by returning false.
  void run(std::function<bool(int)> during) {
    auto cycle = std::make_shared<int>(0);
    fake().on_sleep([=](RecordingIcon& icon, double seconds, int) {
      if (seconds == kCyclePause && !during(++*cycle)) exit_tray(icon);
    });
    EXPECT_EQ(run_monitor(testing::monitor_state(), *icon_), 0);
  }

  std::string placeholder() const {
    const auto menu = icon_->menu();
    const auto& sensors = menu.at(menu.size() - 2).submenu;
    return sensors.empty() ? "" : sensors.front().label;
  }

  std::unique_ptr<RecordingIcon> icon_;
};

TEST_F(ScannerSearch, NoScannerIsSaidOnceAndBothGoAtTheFirstLaunchThatFindsOne) {
  fake().set_scanner_found(ScannerFound::no);
  std::vector<std::string> placeholders;
  run([&](int cycle) {
    placeholders.push_back(placeholder());
    if (cycle == 3) fake().set_scanner_found(ScannerFound::yes);
    if (cycle == 5) fake().set_scanner_found(ScannerFound::no);  // taken away again
    return cycle < 7;
  });
  // Each sleep shows the menu the cycle before rebuilt (the first: the menu
  // built at creation).
  EXPECT_EQ(placeholders,
            (Ops{kScanning, kOnPath, kOnPath, kScanning, kScanning, kOnPath, kOnPath}));
  EXPECT_EQ(placeholder(), kOnPath);
  // One notice for the run, withdrawn when a scanner turned up.
  EXPECT_EQ(only(fake().journal(), {"notice", "withdraw notice", "notify"}),
            (Ops{kNotice, "withdraw notice no-scanner"}));
  EXPECT_TRUE(icon_->notices().empty());
}

TEST_F(ScannerSearch, WhatIsNotKnownYetChangesNothing) {
  // On Windows the shell's answer comes a cycle after the launch.
  run([&](int cycle) {
    if (cycle == 2) fake().set_scanner_found(ScannerFound::no);
    return cycle < 3;
  });
  EXPECT_EQ(only(fake().journal(), {"notice", "launch"}), (Ops{"launch", kNotice}));
}

TEST_F(ScannerSearch, NoNoticeWhileTheTableHoldsSensors) {
  // Another program writes the data file.
  testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{600})}}));
  fake().set_scanner_found(ScannerFound::no);
  run([](int cycle) { return cycle < 3; });
  EXPECT_EQ(only(fake().journal(), {"notice"}), Ops{});
}

// Every sensor followed comes from the MQTT broker: a missing scanner is
// no news, also before the broker has said anything. The scanner is still
// looked for, and a sensor of the data file followed again brings both
// back.
TEST_F(ScannerSearch, NotMissedWhileEverySensorFollowedComesFromTheBroker) {
  const auto broker_section = [](std::string key) {
    SensorSection section{std::move(key), ""};
    section.mqtt = "home/" + section.key;
    return section;
  };
  Settings s;
  s.sensors = {broker_section("office"), broker_section("kitchen")};
  settings.store(s);
  state.store("office");
  fake().set_scanner_found(ScannerFound::no);
  std::vector<std::string> placeholders;
  run([&](int cycle) {
    placeholders.push_back(placeholder());
    if (cycle == 2) {
      s.display.sensor = FollowedSensor::worst;
      settings.store(s);
    }
    if (cycle == 3) {
      s.display.sensor = FollowedSensor::each;
      settings.store(s);
    }
    if (cycle == 4) {
      s.display.sensor = FollowedSensor::favourite;
      settings.store(s);
      state.store("AA");
    }
    return cycle < 6;
  });
  EXPECT_EQ(placeholders, (Ops{kScanning, kScanning, kScanning, kScanning, kScanning, kOnPath}));
  EXPECT_EQ(only(fake().journal(), {"notice", "launch"}), (Ops{"launch", kNotice}));
}

TEST(ScannerAdvice, NamesTheFolderTheLaunchLooksInFirst) {
  struct Case {
    platform::ScannerPlace place;
    std::string placeholder;
  };
  const Case cases[] = {
      {{{}, true}, kOnPath},
      {{"/home/u/tray/run", true},
       "no scanner found: put Tolvek_scanner.exe in /home/u/tray/run or on the PATH"},
      // Named in UTF-8 whatever the system's code page.
      {{std::filesystem::path(u8"C:/Users/J\u00fcrgen/Tray"), false},
       "no scanner found: put Tolvek_scanner.exe in C:/Users/J\u00fcrgen/Tray"},
  };
  for (const auto& c : cases) EXPECT_EQ(no_scanner_placeholder(c.place), c.placeholder);
}

}  // namespace
}  // namespace tolvek
