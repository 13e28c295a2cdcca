// One monitor cycle without its 5-second sleep (reload, indication, tooltip)
// and one full menu build, with the recording tray double standing in for
// the desktop. A cycle is measured on a file the scanner has just rewritten
// and on one it has left alone, which is what 29 of 30 cycles see.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "devicedata/data_file.hpp"
#include "devicedata/stream_codec.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "tests/bench/scanner_tables.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

IconImages icon_images() {
  return {image("grey"),   image("green"),  image("greenyellow"),
          image("yellow"), image("orange"), image("red")};
}

// `rewrite`: the file holds a different table in every cycle.
void run_cycles(benchmark::State& st, bool rewrite) {
  const std::int64_t devices = st.range(0);
  testing::reset_program_state();
  testing::TempDir home;
  dataPath = home.path() / kDataFileName;
  const std::string tables[2] = {encode_device_table(bench::scanner_table(devices, 0)),
                                 encode_device_table(bench::scanner_table(devices, 1))};
  testing::write_bytes(dataPath, tables[0]);
  // The first device stays in the green band in both tables, so no cycle
  // rebuilds the menu: a band change is rare, and MenuBuild measures it.
  state.store(bench::device_key(0));
  testing::RecordingIcon icon("Tolvek Tray", image("grey"), tray_menu);
  const IconImages images = icon_images();
  auto& fake = testing::FakePlatform::get();

  std::size_t round = 0;
  for (auto _ : st) {
    if (rewrite) {
      st.PauseTiming();
      testing::write_bytes(dataPath, tables[++round % 2]);
      st.ResumeTiming();
    }
    if (!reload_devices()) st.SkipWithError("data file unreadable");
    apply_indication(testing::monitor_state(), icon, images);
    fake.take_journal();  // keeps the double's log from growing
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["file_bytes"] = static_cast<double>(tables[0].size());
  testing::reset_program_state();
}

void MonitorCycleFreshFile(benchmark::State& st) {
  run_cycles(st, true);
}
BENCHMARK(MonitorCycleFreshFile)
    ->Arg(50)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

void MonitorCycleUnchangedFile(benchmark::State& st) {
  run_cycles(st, false);
}
BENCHMARK(MonitorCycleUnchangedFile)
    ->Arg(50)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

void MenuBuild(benchmark::State& st) {
  testing::reset_program_state();
  dict_devices.store(bench::scanner_table(50));
  state.store(bench::device_key(7));
  testing::RecordingIcon icon("Tolvek Tray", image("grey"), tray_menu);
  auto& fake = testing::FakePlatform::get();

  for (auto _ : st) {
    icon.rebuild_menu();  // main menu, 50 summary lines, 50 check tests
    fake.take_journal();
  }
  st.SetItemsProcessed(st.iterations() * 50);
  testing::reset_program_state();
}
BENCHMARK(MenuBuild);

}  // namespace
}  // namespace tolvek
