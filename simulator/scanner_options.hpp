#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tolvek::simulator {

// The stand-in runs without arguments when the tray starts it; the options
// exist for tests.
struct ScannerOptions {
  bool once = false;                       // --once: write one table and exit
  std::optional<std::int64_t> start_time;  // --time T: the clock starts at T (seconds)
};

// std::nullopt for anything it does not understand.
std::optional<ScannerOptions> parse_scanner_options(std::span<const std::string_view> args);

inline constexpr const char* kScannerUsage =
    "usage: Tolvek_scanner.exe [--once] [--time SECONDS]\n"
    "Writes simulated sensor readings to Tolvek_data.dat in the home directory\n"
    "every 5 seconds for 150 seconds (--once: one write), then exits.\n";

}  // namespace tolvek::simulator
