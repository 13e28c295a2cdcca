// One monitor cycle without its 5-second sleep (reload, indication, tooltip)
// and one full menu build, over a data file of 50 devices, with the
// recording tray double standing in for the desktop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "devicedata/data_file.hpp"
#include "devicedata/sensor_string.hpp"
#include "monitor/co2_indication.hpp"
#include "selection/menu.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

constexpr int kDevices = 50;

std::string device_key(int i) {
  char key[18];
  std::snprintf(key, sizeof key, "AA:BB:CC:DD:EE:%02X", static_cast<unsigned>(i) & 0xFF);
  return key;
}

DeviceTable fifty_devices() {
  DeviceTable table;
  for (int i = 0; i < kDevices; ++i) {
    testing::Readings r;
    r.co2 = std::int64_t{400 + 40 * i};
    r.temp = std::int64_t{2150 - i};
    table.set(device_key(i), testing::sensor_record(r));
  }
  return table;
}

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

void MonitorCycle(benchmark::State& st) {
  testing::reset_program_state();
  testing::TempDir home;
  dataPath = home.path() / kDataFileName;
  testing::write_data_file(dataPath, fifty_devices());
  state.store(device_key(kDevices / 2));
  testing::RecordingIcon icon("Tolvek Tray", image("grey"), menu_generator);
  const IconImages images{image("grey"),   image("green"),  image("greenyellow"),
                          image("yellow"), image("orange"), image("red")};
  auto& fake = testing::FakePlatform::get();

  for (auto _ : st) {
    if (!reload_devices()) st.SkipWithError("data file unreadable");
    apply_indication(icon, images);
    fake.take_journal();  // keeps the double's log from growing
  }
  st.SetItemsProcessed(st.iterations());
  testing::reset_program_state();
}
BENCHMARK(MonitorCycle);

void MenuBuild(benchmark::State& st) {
  testing::reset_program_state();
  dict_devices.store(fifty_devices());
  state.store(device_key(7));
  testing::RecordingIcon icon("Tolvek Tray", image("grey"), menu_generator);
  auto& fake = testing::FakePlatform::get();

  for (auto _ : st) {
    icon.rebuild_menu();  // main menu, 50 summary lines, 50 check tests
    fake.take_journal();
  }
  st.SetItemsProcessed(st.iterations() * kDevices);
  testing::reset_program_state();
}
BENCHMARK(MenuBuild);

}  // namespace
}  // namespace tolvek
