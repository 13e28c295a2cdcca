// The built Tolvek_tray with a real broker (Debian's mosquitto) on
// 127.0.0.1: the fixture the MQTT end-to-end tests share.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "devicedata/byte_digest.hpp"
#include "devicedata/stream_codec.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/records.hpp"
#include "tests/e2e/harness/tray_process.hpp"
#include "tests/e2e/mqtt/test_broker.hpp"

namespace tolvek::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// File names without ".png": SetUp copies these images to the working folder, and icon_is loads
// them from there to compare.
inline const char* const kIcons[] = {"grey", "green", "greenyellow", "yellow", "orange", "red"};
inline const std::string kSensor = "D4:CA:6E:11:22:01";
inline const std::string kDorvit = "D4:CA:6E:11:22:02";

inline DeviceTable table_of(std::int64_t sensor_co2, std::int64_t dorvit_co2) {
  DeviceTable table;
  table.set(kSensor, sensor_record(sensor_co2));
  table.set(kDorvit, dorvit_record(dorvit_co2));
  return table;
}

inline bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
inline std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// SetUp prepares the folders, the private bus and the tray host but doesn't start the program, so
// a test can write its settings and start a broker first, then call start().
class MqttEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(work_);
    for (const char* name : kIcons) {
      fs::copy_file(fs::path(TOLVEK_SOURCE_DIR) / "assets" / (std::string(name) + ".png"),
                    work_ / (std::string(name) + ".png"));
    }
    // The scanner does nothing: the test writes the data file.
    write_file(work_ / "Tolvek_scanner.exe", "#!/bin/sh\n");
    fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
    write_password(TestBroker::kPassword);
    // Makes kSensor the selected sensor, so its reading is the one a test can expect in the icon.
    write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = " + kSensor + "\n\n");
    watcher_.emplace(bus_.address());
    host_ = std::make_unique<TrayHost>(bus_.address());
  }

  void write_password(const std::string& password) {
    write_file(home_ / "mqtt-password", password + "\n");
    // Sets the mode to 0600 exactly, whatever the umask gave the new file.
    fs::permissions(home_ / "mqtt-password", fs::perms::owner_read | fs::perms::owner_write);
  }

  // The settings file: two named sensors, the test's broker.
  void settings(const std::string& broker, const std::string& more = "") {
    // The extra lines land before the first sensor section, so they belong to [MQTT] unless they
    // open a section themselves. The second sensor's section has no name line.
    write_file(home_ / "Tolvek_settings.ini",
               "[MQTT]\nbroker = " + broker + "\nusername = " + TestBroker::kUser +
                   "\npassword_file = mqtt-password\n" + more + "\n[Sensor " + kSensor +
                   "]\nname = Bedroom\n[Sensor " + kDorvit + "]\n");
  }

  void start() {
    // Home and bus address point into the test's own folders and private bus, which keeps the
    // user's real files and session out of the run.
    tray_ = std::make_unique<TrayProcess>(TOLVEK_TRAY_PROGRAM, work_,
                                          std::map<std::string, std::string>{
                                              {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                              {"HOME", home_.string()},
                                              {"PATH", "/usr/bin:/bin"},
                                          },
                                          root_.path() / "tray.log");
  }

  void write_table(const DeviceTable& table) {
    write_file(home_ / "Tolvek_data.dat", encode_device_table(table));
  }

  std::string log() { return read_file(root_.path() / "tray.log"); }

  bool icon_is(const std::string& service, const std::string& name) {
    // A D-Bus error counts as "not this icon", so the check can be repeated while the item is
    // still coming up or has gone.
    try {
      return host_->icon_pixmaps(service) ==
             pixmaps_of(platform::load_image(work_ / (name + ".png")));
    } catch (const sdbus::Error&) {
      return false;
    }
  }

  // The program's name on the broker, as its status topic shows it: not
  // the one of earlier versions, which it clears.
  std::string status_topic(const TopicWatch& watch) {
    // A cleared topic remains in the watch with an empty payload, so the payload is tested as well
    // as the ending. The result is empty when no status has been published.
    for (const auto& [topic, payload] : watch.latest()) {
      if (topic.ends_with("/status") && !payload.empty()) return topic;
    }
    return {};
  }

  // Where earlier versions said "online" and "offline" for this computer
  // and home: "tolvek-", the host name's first 32 characters with all but
  // ASCII letters, digits and "-" as "_", and the home hash's first 8 digits.
  std::string old_status_topic() {
    // The array is zeroed and its last byte kept out of the call, so the name is terminated even
    // when it is cut. A host called "my.pc" gives "tolvek/tolvek-my_pc-", eight digits and
    // "/status".
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    std::string host;
    for (const char c : std::string(name).substr(0, 32))
      host += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    if (host.empty()) host = "computer";
    // The hash is taken over the resolved path, so a home reached through a symbolic link gives
    // the same digits. The folder must exist, which SetUp sees to.
    return "tolvek/tolvek-" + host + "-" + hex_digest(fs::canonical(home_).string(), 8) + "/status";
  }

  // A failed assertion here leaves only this helper, not the calling test. The click uses the id
  // from a layout read just before it.
  void quit(const std::string& service) {
    const Layout layout = host_->layout(service);
    const MenuEntry* entry = layout.root.find("Quit");
    ASSERT_NE(entry, nullptr);
    host_->click(service, entry->id);
    EXPECT_EQ(tray_->wait_exit(30s), std::optional<int>(0)) << log();
  }

  // Members are destroyed in reverse order: the program goes first, then the host, the watcher and
  // the bus, and the folders last, once nothing uses them.
  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path work_ = root_.path() / "work";
  PrivateBus bus_;
  std::optional<TestWatcher> watcher_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayProcess> tray_;
};

}  // namespace tolvek::testing
