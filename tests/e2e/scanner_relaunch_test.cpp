// A scanner killed in the middle of writing leaves a torn data file: the
// program, built with its monitor's clock 30 times faster, keeps launching
// the scanner while it retries, turns grey once the readings are too old to
// trust, and shows the scanner's next whole table without a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "devicedata/stream_codec.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/tray_process.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKey = "AA:BB:CC:DD:EE:FF";
const std::string kGreyTooltip = "Tolvek Tray, no sensor selected";

DeviceTable table_with(std::int64_t co2) {
  DeviceTable table;
  table.set(kKey, {0,   0, 0, -80, -70,  -75, -60,  -90,  -72,     -71, -65,
                   -68, 0, 0, 0,   4499, 0,   4537, 2245, 9982500, co2});
  return table;
}

std::string line_with(const std::string& co2) {
  return "Tolvek Sensor | MAC: AA:BB:CC:DD:EE:FF | RSSI: -71 | Batt: 99% | RH: 45.4% | "
         "T: 22.45\u00b0C | P: 998.25mbar | CO2: " +
         co2 + "ppm";
}

// The stand-in scanner counts its launches. The first writes a whole table,
// the second is "killed" halfway through writing the next one, and every
// later one scans for a while (300 s of the program's clock) before it
// writes a whole table again, so the grey icon has time to be seen. Whole tables are written aside
// and renamed, as the real scanner does.
constexpr const char* kStandIn = R"(#!/bin/sh
n=$(($(cat launches 2>/dev/null || echo 0) + 1))
echo $n > launches
data="$HOME/Tolvek_data.dat"
case $n in
  1) cp first.dat "$data.partial" && mv "$data.partial" "$data" ;;
  2) cp torn.dat "$data" ;;
  *) sleep 10; cp later.dat "$data.partial" && mv "$data.partial" "$data" ;;
esac
)";

class ScannerRelaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(work_);
    for (const char* name : {"grey", "green", "greenyellow", "yellow", "orange", "red"}) {
      const fs::path file = std::string(name) + ".png";
      fs::copy_file(fs::path(TOLVEK_SOURCE_DIR) / "assets" / file, work_ / file);
    }
    const std::string later = encode_device_table(table_with(2500));
    write_file(work_ / "first.dat", encode_device_table(table_with(1500)));
    write_file(work_ / "torn.dat", later.substr(0, later.size() / 2));
    write_file(work_ / "later.dat", later);
    write_file(work_ / "Tolvek_scanner.exe", kStandIn);
    fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
    write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = " + kKey + "\n\n");
    watcher_.emplace(bus_.address());
    notifications_.emplace(bus_.address());
    host_ = std::make_unique<TrayHost>(bus_.address());
  }

  std::string service() {
    const std::string name = watcher_->wait_for_item();
    EXPECT_FALSE(name.empty()) << log();
    return name;
  }

  std::string tooltip_body(const std::string& service) { return host_->tooltip_body(service); }

  bool icon_is(const std::string& service, const std::string& name) {
    try {
      return host_->icon_pixmaps(service) ==
             pixmaps_of(platform::load_image(work_ / (name + ".png")));
    } catch (const sdbus::Error&) {
      return false;
    }
  }

  int launches() {
    try {
      return std::stoi(read_file(work_ / "launches"));
    } catch (const std::exception&) {
      return 0;
    }
  }

  std::string log() { return "program output:\n" + read_file(root_.path() / "tray.log"); }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path work_ = root_.path() / "work";
  PrivateBus bus_;
  std::optional<TestWatcher> watcher_;
  std::optional<TestNotificationServer> notifications_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayProcess> tray_;  // last, so it ends before the bus does
};

TEST_F(ScannerRelaunch, TornFileTurnsGreyAndTheNextWholeOneBringsTheReadingsBack) {
  tray_ = std::make_unique<TrayProcess>(TOLVEK_FAST_CLOCK_PROGRAM, work_,
                                        std::map<std::string, std::string>{
                                            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                            {"HOME", home_.string()},
                                            {"PATH", "/usr/bin:/bin"},
                                        },
                                        root_.path() / "tray.log");
  const std::string item = service();
  ASSERT_FALSE(item.empty());

  // The first launch's table.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == line_with("1500"); })) << log();
  EXPECT_TRUE(eventually([&] { return icon_is(item, "orange"); }));

  // The second launch tears the file. Only further launches can mend it, so
  // they go on; the readings grow too old and the icon turns grey.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == kGreyTooltip; })) << log();
  EXPECT_TRUE(icon_is(item, "grey"));
  EXPECT_GE(launches(), 3);

  // The next whole table is taken in; entering red from grey alerts.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == line_with("2500"); })) << log();
  EXPECT_TRUE(eventually([&] { return icon_is(item, "red"); }));
  ASSERT_TRUE(eventually([&] { return notifications_->received().size() >= 2; }));
  const auto received = notifications_->received();
  EXPECT_EQ(received[0].summary, "High level of CO2 detected");
  EXPECT_EQ(received[1].summary, "Critical level of CO2 detected");
  EXPECT_EQ(received[1].body,
            "Increased level of CO2 detected: 2500ppm \nPlease open the windows to ventilate "
            "your room");

  const Layout layout = host_->layout(item);
  const MenuEntry* quit = layout.root.find("Quit");
  ASSERT_NE(quit, nullptr);
  host_->click(item, quit->id);
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

}  // namespace
}  // namespace tolvek::testing
