#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicedata/data_file.hpp"
#include "history/log_file.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using testing::FakePlatform;
using testing::make_table;
using testing::only;
using testing::RecordingIcon;
using testing::sensor_record;

constexpr double T0 = FakePlatform::kStartClock;

std::string tip(const std::string& co2) {
  return "tooltip Tolvek Sensor | MAC: AA | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | "
         "P: 998.25mbar | CO2: " +
         co2 + "ppm";
}

std::string notify(const std::string& title, const std::string& co2) {
  return "notify " + title + "|Increased level of CO2 detected: " + co2 +
         "ppm \nPlease open the windows to ventilate your room";
}

const std::string kGreyTip = "tooltip Tolvek Tray, no sensor selected";
const std::string kHigh = "High level of CO2 detected";

// Entries of `ops` after the first `marker`.
Ops after(const Ops& ops, const std::string& marker) {
  auto it = std::find(ops.begin(), ops.end(), marker);
  return it == ops.end() ? Ops{} : Ops(it + 1, ops.end());
}

class MonitorLoop : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{1500})}}));
    state.store("AA");
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", nullptr, tray_menu);
  }

  // Runs the monitor; Quit is chosen during the `cycles`-th 5-second sleep,
  // after `during_last` has run there.
  int run_cycles(int cycles, std::function<void()> during_last = {}) {
    auto count = std::make_shared<int>(0);
    fake().on_sleep([=](RecordingIcon& icon, double seconds, int) {
      if (seconds == kCyclePause && ++*count == cycles) {
        if (during_last) during_last();
        exit_tray(icon);
      }
    });
    return run_monitor(testing::monitor_state(), *icon_);
  }

  // Runs the monitor with an unreadable data file; `on_retry` is called in
  // each retry pause with its number, counted from 1.
  int run_unreadable(std::function<void(RecordingIcon&, int)> on_retry) {
    testing::write_bytes(dataPath, "not a device table");
    auto retries = std::make_shared<int>(0);
    fake().on_sleep([=](RecordingIcon& icon, double seconds, int) {
      if (seconds < kCyclePause) on_retry(icon, ++*retries);
    });
    return run_monitor(testing::monitor_state(), *icon_);
  }

  std::unique_ptr<RecordingIcon> icon_;
};

TEST_F(MonitorLoop, ShowsTheIconLoadsTheImagesAndLaunchesBeforeTheFirstSleep) {
  EXPECT_EQ(run_cycles(1), 0);
  EXPECT_EQ(fake().journal(),
            (Ops{"visible 1", "load grey", "load green", "load greenyellow", "load yellow",
                 "load orange", "load red", "launch", "sleep 5", "visible 0", "stop",
                 // The cycle is completed on the hidden icon.
                 "image orange", "rebuild", "withdraw",
                 "notify High level of CO2 detected|Increased level of CO2 detected: 1500ppm "
                 "\nPlease open the windows to ventilate your room",
                 "tooltip Tolvek Sensor | MAC: AA | RSSI: -71 | Batt: 99% | RH: 45.4% | "
                 "T: 22.45\u00B0C | P: 998.25mbar | CO2: 1500ppm"}));
}

TEST_F(MonitorLoop, LaunchesOnlyWhenMoreThan150SecondsHavePassed) {
  // Cycles start 5 s apart: the one at exactly +150 s does not launch, the
  // one after it does. The first cycle launches however little the
  // monotonic clock has counted (a machine booted 10 s ago, or just now),
  // and setting the wall clock back an hour changes nothing.
  for (const double start : {T0, 10.0, 0.0}) {
    SCOPED_TRACE(start);
    fake().reset();
    fake().set_now(start);
    auto jumps = std::make_shared<int>(0);
    fake().on_sleep([this, jumps](RecordingIcon& icon, double seconds, int) {
      if (seconds != kCyclePause) return;
      if (++*jumps == 20) {
        const auto local = fake().local_time();
        fake().set_local_time(local.utc_seconds - 3600, local.utc_offset_seconds);
      }
      if (*jumps == 63) exit_tray(icon);
    });
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", nullptr, tray_menu);
    EXPECT_EQ(run_monitor(testing::monitor_state(), *icon_), 0);
    EXPECT_EQ(fake().launches(), (std::vector<double>{start, start + 155, start + 310}));
  }
}

TEST_F(MonitorLoop, LaunchIntervalCountsFromWhenTheLaunchReturned) {
  fake().set_launch_duration(2);
  EXPECT_EQ(run_cycles(63), 0);
  EXPECT_EQ(fake().launches(), (std::vector<double>{T0, T0 + 157, T0 + 314}));
}

TEST_F(MonitorLoop, QuitDuringTheSleepEndsItAndCompletesTheCycle) {
  const int result = run_cycles(3, [&] {
    testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{2500})}}));
  });
  EXPECT_EQ(result, 0);
  const Ops journal = fake().journal();
  // The fresh table is still read and indicated; nothing follows.
  const Ops tail = after(journal, "stop");
  ASSERT_EQ(tail.size(), 5u);
  EXPECT_EQ(tail[0], "withdraw");
  EXPECT_EQ(tail[1], "image red");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "launch"), 1);
  // The interrupted sleep did not run its 5 seconds.
  EXPECT_EQ(fake().now(), T0 + 10);
}

TEST_F(MonitorLoop, RetriesAnUnreadableFileWithGrowingPauses) {
  EXPECT_EQ(run_unreadable([](RecordingIcon& icon, int retry) {
              if (retry == 8) exit_tray(icon);
            }),
            0);
  const Ops journal = fake().journal();
  EXPECT_EQ(only(journal, {"sleep"}),
            (Ops{"sleep 5", "sleep 0.05", "sleep 0.1", "sleep 0.2", "sleep 0.4", "sleep 0.8",
                 "sleep 1", "sleep 1", "sleep 1"}));
  // Quit ends the monitor while the file stays unreadable, without an
  // indication on a table that was never read.
  EXPECT_EQ(after(journal, "stop"), Ops{});
}

TEST_F(MonitorLoop, FileThatBecomesReadableIsPickedUpOnTheNextRetry) {
  testing::write_bytes(dataPath, "not a device table");
  fake().on_sleep([&](RecordingIcon& icon, double seconds, int index) {
    if (index == 3) {
      testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{650})}}));
    }
    if (index > 0 && seconds == kCyclePause) exit_tray(icon);
  });
  EXPECT_EQ(run_monitor(testing::monitor_state(), *icon_), 0);
  const Ops journal = fake().journal();
  const std::string tooltip =
      "tooltip Tolvek Sensor | MAC: AA | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | "
      "P: 998.25mbar | CO2: 650ppm";
  EXPECT_EQ(after(journal, "sleep 5"),
            (Ops{"sleep 0.05", "sleep 0.1", "sleep 0.2", "image green", "rebuild", tooltip,
                 "sleep 5", "visible 0", "stop", tooltip}));
}

// The data file goes bad at +20 s and stays so until it is mended after
// +400 s; Quit comes in the first cycle after that.
class StaleFile : public MonitorLoop {
 protected:
  void run_story() {
    fake().on_sleep([this](RecordingIcon& icon, double seconds, int) {
      const double t = fake().now() - T0;
      if (seconds == kCyclePause) {
        if (mended_) exit_tray(icon);
        if (t == 15) testing::write_bytes(dataPath, "not a device table");
        return;
      }
      if (fail_grey_ && t == 20) icon.fail_next("image");
      if (grey_at_ == 0 && icon.image() == "grey") {
        grey_at_ = t;
        grey_menu_ = icon.menu();
      }
      if (t > 400 && !mended_) {
        testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{1500})}}));
        mended_ = true;
      }
    });
    EXPECT_EQ(run_monitor(testing::monitor_state(), *icon_), 0);
  }

  bool fail_grey_ = false;  // the grey handling's image fails
  bool mended_ = false;
  double grey_at_ = 0;                         // when a retry first found the icon grey, from T0
  std::vector<testing::BuiltItem> grey_menu_;  // the menu shown then
};

TEST_F(StaleFile, RetriesLaunchTheScannerWhenDueAndGoGreyOnceAfter300Seconds) {
  run_story();
  const auto launches = fake().launches();
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_EQ(launches[0], T0);
  // At the first retry after each interval; retries are at most 1 s apart.
  for (std::size_t i = 1; i < launches.size(); ++i) {
    EXPECT_GT(launches[i] - launches[i - 1], kScannerInterval);
    EXPECT_LE(launches[i] - launches[i - 1], kScannerInterval + 1);
  }
  // The last good read was at +15 s.
  EXPECT_GT(grey_at_, 15 + 2 * kScannerInterval);
  EXPECT_LE(grey_at_, 15 + 2 * kScannerInterval + 1);
  // Grey once, with its tooltip; the mended file brings the band back from
  // grey, with its alert.
  EXPECT_EQ(only(fake().journal(), {"launch", "image", "notify", "withdraw", kGreyTip}),
            (Ops{"launch", "image orange", "withdraw", notify(kHigh, "1500"), "launch", "launch",
                 "image grey", kGreyTip, "image orange", "withdraw", notify(kHigh, "1500")}));
  EXPECT_EQ("tooltip " + icon_->tooltip(), tip("1500"));
  // The grey menu offers none of the stale readings.
  ASSERT_EQ(testing::labels(grey_menu_),
            (std::vector<std::string>{"Tolvek Tray V1.5", "Select sensor", "Quit"}));
  EXPECT_EQ(testing::labels(grey_menu_[1].submenu),
            std::vector<std::string>{"scanning... come back later..."});
}

TEST_F(StaleFile, TheSameBytesAfterTheGreyOutAreNoNewReadings) {
  historyLogPath = home_.path() / kLogFileName;
  testing::write_bytes(settingsPath, "[History]\nlog = on\nchart = on\n");
  run_story();
  // Only the first read is kept: the mended file holds the bytes it held
  // before, although the grey-out stored an empty table in between.
  std::ifstream log(historyLogPath, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(",AA,1500,"), std::string::npos);
  EXPECT_EQ(historyShown.load()->day.size(), 1u);
}

TEST_F(StaleFile, FailingGreyHandlingIsReportedAndTheRetriesGoOn) {
  fail_grey_ = true;
  testing::StderrCapture err;
  run_story();
  EXPECT_EQ(err.text(), "Tolvek Tray: tray facility failed: image\n");
  // Tried once only; the icon kept its band, so the mended file changes
  // nothing but the tooltip.
  EXPECT_EQ(only(fake().journal(), {"launch", "image", "notify", "withdraw", kGreyTip}),
            (Ops{"launch", "image orange", "withdraw", notify(kHigh, "1500"), "launch", "launch",
                 "image grey"}));
  EXPECT_EQ(icon_->image(), "orange");
  EXPECT_EQ("tooltip " + icon_->tooltip(), tip("1500"));
}

TEST_F(MonitorLoop, MissingImageHidesTheIconAndStops) {
  fake().fail_image("yellow");
  testing::StderrCapture err;
  EXPECT_EQ(run_monitor(testing::monitor_state(), *icon_), 1);
  EXPECT_EQ(err.text(), "Tolvek Tray: cannot read yellow.png: not a PNG image\n");
  EXPECT_EQ(fake().journal(),
            (Ops{"visible 1", "load grey", "load green", "load greenyellow", "visible 0", "stop"}));
  EXPECT_TRUE(icon_->stopped());
}

struct FirstBand {
  const char* name;
  std::int64_t co2;
  Ops expected;
};

void PrintTo(const FirstBand& b, std::ostream* os) {
  *os << b.name;
}

class FirstCycle : public MonitorLoop, public ::testing::WithParamInterface<FirstBand> {};

// The icon starts grey while the colour state starts as "green": whatever
// band the first cycle finds, the icon shows it.
TEST_P(FirstCycle, ShowsTheBandItFinds) {
  const FirstBand& b = GetParam();
  testing::write_data_file(dataPath, make_table({{"AA", sensor_record(b.co2)}}));
  EXPECT_EQ(run_cycles(1), 0);
  EXPECT_EQ(after(fake().journal(), "stop"), b.expected);
  EXPECT_EQ(testing::monitor_state().previous_color(), b.name);
}

INSTANTIATE_TEST_SUITE_P(
    All, FirstCycle,
    ::testing::Values(
        // Entering green never alerts.
        FirstBand{"green", 700, {"image green", "rebuild", tip("700")}},
        FirstBand{"greenyellow",
                  701,
                  {"image greenyellow", "rebuild", "withdraw",
                   notify("Slightly increased level of CO2 detected", "701"), tip("701")}},
        FirstBand{"yellow",
                  1001,
                  {"image yellow", "rebuild", "withdraw",
                   notify("Increased level of CO2 detected", "1001"), tip("1001")}},
        FirstBand{"orange",
                  1401,
                  {"image orange", "rebuild", "withdraw", notify(kHigh, "1401"), tip("1401")}},
        FirstBand{"red",
                  2001,
                  {"withdraw", "image red", "rebuild",
                   notify("Critical level of CO2 detected", "2001"), tip("2001")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorLoop, FailureInTheGreyHandlingIsReportedAndTheMonitorGoesOn) {
  state.store("");
  icon_->fail_next("image");
  testing::StderrCapture err;
  EXPECT_EQ(run_cycles(2), 0);
  EXPECT_EQ(err.text(), "Tolvek Tray: tray facility failed: image\n");
  // The second cycle runs the grey handling in full.
  EXPECT_EQ(after(fake().journal(), "stop"),
            (Ops{"image grey", "tooltip Tolvek Tray, no sensor selected", "rebuild", "rebuild"}));
}

}  // namespace
}  // namespace tolvek
