// The stand-in scanner: writes a table of simulated devices to the data file
// every 5 seconds for about as long as the tray waits between launches, then
// exits. A real scanner of the same name takes its place.

#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "devicedata/data_file.hpp"
#include "devicedata/stream_codec.hpp"
#include "simulator/data_file_writer.hpp"
#include "simulator/home_lock.hpp"
#include "simulator/scanner_options.hpp"
#include "simulator/simulated_devices.hpp"

namespace {

// 30 writes 5 seconds apart span the tray's 150 seconds between launches.
constexpr int kWrites = 30;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvek::simulator;
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto options = parse_scanner_options(args);
  if (!options) {
    std::cerr << kScannerUsage;
    return 2;
  }
  const auto home = home_from_environment();
  if (!home) {
    std::cerr << "Tolvek_scanner.exe: no home directory (HOME is not set)\n";
    return 1;
  }
  const auto path = *home / tolvek::kDataFileName;
  if (!lock_home(*home)) {
    // The tray relaunches every 150 s, and quick restarts of the tray launch
    // more: one stand-in per home writes, the others end here.
    std::cerr << "Tolvek_scanner.exe: another stand-in is writing " << path.string()
              << "; this one ends\n";
    return 0;
  }

  // Scans are timed by the steady clock, so the simulated time of scan i is
  // exactly start + 5 i even if the wall clock is adjusted meanwhile.
  const auto started = std::chrono::steady_clock::now();
  const std::int64_t start_time = options->start_time.value_or(now_seconds());
  int written = 0;
  for (int i = 0; i < kWrites; ++i) {
    if (i > 0)
      std::this_thread::sleep_until(started + i * std::chrono::seconds(kScanIntervalSeconds));
    try {
      const auto table = simulated_device_table(start_time + i * kScanIntervalSeconds);
      write_file_atomically(path, tolvek::encode_device_table(table));
      ++written;
    } catch (const std::exception& e) {
      // Keep going: the next scan may find the folder writable again.
      std::cerr << "Tolvek_scanner.exe: " << e.what() << '\n';
    }
    if (options->once) break;
  }
  return written > 0 ? 0 : 1;
}
