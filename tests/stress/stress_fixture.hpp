#pragma once

// What every stress case shares: the built Tolvek_tray in a fresh home and
// working folder on a private bus, a tray host reading it, and the /proc
// figures of the running process.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicedata/device_table.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/tray_process.hpp"

namespace tolvek::testing {

inline constexpr const char* kGreyTooltip = "Tolvek Tray, no sensor selected";
inline constexpr const char* kPlaceholder = "scanning... come back later...";

// A full 21-number record of a sensor; `seed` varies every reading.
DeviceRecord sensor_record(std::int64_t co2, std::int64_t seed = 0);
// `count` devices keyed AA:BB:CC:00:00:<nn>, the first at `first_co2`.
DeviceTable device_table(std::size_t count, std::int64_t first_co2, std::int64_t seed = 0);
std::string device_key(std::size_t index);
std::string favourite_text(const std::string& key);

// CPU time (user + system) the process has used so far, from /proc/<pid>/stat.
double cpu_seconds(pid_t pid);

// Measures the CPU share of one core that a process uses over a stretch of
// wall-clock time.
class CpuWindow {
 public:
  explicit CpuWindow(pid_t pid);
  double share() const;  // since construction: CPU seconds per wall second

 private:
  pid_t pid_;
  double cpu_start_;
  std::chrono::steady_clock::time_point wall_start_;
};

class StressTray : public ::testing::Test {
 protected:
  void SetUp() override;

  void start();
  // Starts `program` instead of the program itself (the fast-clock build).
  void start(const std::filesystem::path& program);
  // How often the program has launched the scanner stand-in.
  std::size_t launches();
  // The item's bus name once the watcher knows it; "" (and a failure) if not.
  std::string service();

  // What a host reads; "" or an empty layout when the call fails.
  std::string tooltip_body(const std::string& service);
  std::optional<Layout> layout(const std::string& service);
  bool icon_is(const std::string& service, const std::string& name);
  void click(const std::string& service, const std::string& label);
  void quit(const std::string& service);

  void write_table(const DeviceTable& table);
  std::string log();

  TempDir root_;
  std::filesystem::path home_ = root_.path() / "home";
  std::filesystem::path work_ = root_.path() / "work";
  std::filesystem::path data_ = home_ / "Tolvek_data.dat";
  std::filesystem::path config_ = home_ / "Tolvek_config.ini";
  PrivateBus bus_;
  std::optional<TestWatcher> watcher_;
  std::optional<TestNotificationServer> notifications_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayProcess> tray_;  // last, so it ends before the bus does
};

// Labels of an entry's children, as a host shows them.
std::vector<std::string> labels(const MenuEntry& entry);
// A summary line as a menu label carries it ("_" doubled for the mnemonic rule).
std::string menu_label(const std::string& text);

}  // namespace tolvek::testing
