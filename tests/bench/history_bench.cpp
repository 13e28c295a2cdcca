// The cost of the history options: a minute of monitor cycles at 50 devices
// with the log on and off, start-up with a year of one sensor in the log, and
// the memory of a full day of 64 sensors.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "devicedata/data_file.hpp"
#include "devicedata/stream_codec.hpp"
#include "history/day_history.hpp"
#include "history/log_file.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/bench/scanner_tables.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

constexpr std::int64_t kNow = 1797339900;  // 2026-12-15T13:05:00Z

void use(bool log, bool chart, std::int64_t keep_days = 31) {
  Settings s;
  s.history.log = log;
  s.history.chart = chart;
  s.history.keep_days = keep_days;
  settings.store(s);
}

// Twelve 5-second cycles, the scanner's file new in the first: the history's
// share of a minute of the monitor. Sleep and indication are left out; they
// are the same with the options on or off.
void MinuteOfCycles(benchmark::State& st) {
  const bool log = st.range(0) != 0;
  testing::reset_program_state();
  testing::TempDir home;
  dataPath = home.path() / kDataFileName;
  historyLogPath = home.path() / kLogFileName;
  auto& fake = testing::FakePlatform::get();
  fake.set_local_time(kNow, 3600);
  use(log, log);
  state.store(bench::device_key(0));
  const std::string tables[2] = {encode_device_table(bench::scanner_table(50, 0)),
                                 encode_device_table(bench::scanner_table(50, 1))};
  std::size_t round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    testing::write_bytes(dataPath, tables[++round % 2]);
    st.ResumeTiming();
    for (int cycle = 0; cycle < 12; ++cycle) {
      const auto before = fresh_reloads();
      if (!reload_devices()) st.SkipWithError("data file unreadable");
      keep_history(testing::monitor_state().history_keeping, testing::monitor_state().room_table,
                   fresh_reloads() != before);
      fake.advance(5);
    }
  }
  st.counters["log_bytes"] =
      log ? static_cast<double>(std::filesystem::file_size(historyLogPath)) : 0;
  testing::reset_program_state();
}
BENCHMARK(MinuteOfCycles)->ArgName("log")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Start-up with a year of one sensor, a line a minute: the log is trimmed
// (nothing to drop with keep_days = 366) and its last day read back.
void StartWithAYearOfLog(benchmark::State& st) {
  testing::reset_program_state();
  testing::TempDir home;
  historyLogPath = home.path() / kLogFileName;
  {
    std::ofstream out(historyLogPath, std::ios::binary);
    out << kLogHeader;
    LogLine line;
    line.key = bench::device_key(0);
    for (std::int64_t m = 365 * 24 * 60; m > 0; --m) {
      line.time = {kNow - m * 60, 3600};
      line.values = {400.0 + m % 900, 21.5 + m % 30 / 10.0, 45.4, 1013.25, 87, -71};
      out << csv_line(line);
    }
  }
  auto& fake = testing::FakePlatform::get();
  fake.set_local_time(kNow, 3600);
  use(true, true, 366);
  dict_devices.store(DeviceTable{});
  for (auto _ : st) {
    reset_history_keeping(testing::monitor_state().history_keeping);
    keep_history(testing::monitor_state().history_keeping, testing::monitor_state().room_table,
                 false);
  }
  st.counters["log_MiB"] =
      static_cast<double>(std::filesystem::file_size(historyLogPath)) / (1 << 20);
  st.counters["day_readings"] = static_cast<double>(day_history.day(bench::device_key(0)).size());
  testing::reset_program_state();
}
BENCHMARK(StartWithAYearOfLog)->Unit(benchmark::kMillisecond)->Iterations(5);

// A full day of 64 sensors: the memory the store holds.
void DayOf64Sensors(benchmark::State& st) {
  DayHistory h;
  for (auto _ : st) {
    h.clear();
    for (int m = 0; m < 24 * 60; ++m) {
      for (int i = 0; i < 64; ++i) {
        h.add(bench::device_key(i), {kNow + m * 60, 3600}, {812, 21.5, 45.4}, i == 0);
      }
    }
  }
  st.counters["store_KiB"] = static_cast<double>(h.bytes()) / 1024;
  st.SetItemsProcessed(st.iterations() * 24 * 60 * 64);
}
BENCHMARK(DayOf64Sensors)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tolvek
