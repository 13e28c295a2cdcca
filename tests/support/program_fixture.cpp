/*
 * Puts the program into a known state around each test and builds the data files a test feeds it.
 * ProgramTest resets the module-wide values and the one shared MonitorState before and after the
 * test body, and after the first reset points the program's paths into its own temporary home.
 * write_data_file encodes a table before write_bytes puts it on disk. The state belongs to the
 * whole process, so two such tests must not run in it at once.
 */
#include "tests/support/program_fixture.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "devicedata/data_file.hpp"
#include "devicedata/stream_codec.hpp"
#include "history/readings_store.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/alerts/alert_policy.hpp"
#include "monitor/base/background_work.hpp"
#include "monitor/base/home.hpp"
#include "monitor/broker/mqtt_publishing.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/fresh_menu.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/rooms/band_image.hpp"
#include "monitor/rooms/glance_indication.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "monitor/startup/demo.hpp"
#include "monitor/startup/icon_folder.hpp"
#include "monitor/startup/scanner_search.hpp"
#include "selection/favourite_file.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "settings/settings_file.hpp"

namespace tolvek::testing {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto base = std::filesystem::temp_directory_path();
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = base / ("tolvek-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    // create_directory returns false for a folder that already exists, so a taken name leads on to
    // the next counter value; other failures, such as a missing parent, throw at once.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

MonitorState& monitor_state() {
  static MonitorState monitor;
  return monitor;
}

void reset_program_state() {
  // Menu actions still at work read the values reset below.
  finish_background_work();
  dict_devices.store(DeviceTable{});
  forget_last_reload();
  state.store("");
  MonitorState& monitor = monitor_state();
  reset_rooms(monitor.room_table);
  reset_alerts(monitor.room_table.rooms[0].alerts, monitor.snooze_seen);
  reset_band_image(monitor.room_table);
  readings.clear();
  monitor.room_table.rooms[0].glance = {};
  monitor.menu_text_seen.clear();
  homeDir.clear();
  homeHash.clear();
  dataPath.clear();
  configPath.clear();
  settings.store(Settings{});
  settingsPath.clear();
  settingsStamp = {};
  reset_settings_problems(monitor.settings_notice);
  historyLogPath.clear();
  reset_history_keeping(monitor.history_keeping);
  stop_publishing(monitor.publishing);
  reset_broker_feed(monitor.broker_feed);
  reset_scanner_search(monitor.scanner_search);
  iconDir.clear();
  demo = false;
  // Last, so that journal entries made by the steps above are emptied too.
  FakePlatform::get().reset();
}

DeviceRecord sensor_record(const Readings& r) {
  DeviceRecord record(kRecordLength, RecordValue{std::int64_t{0}});
  // Extra RSSI values are dropped at the record's end; positions a short list leaves unfilled stay
  // the integer 0.
  for (std::size_t i = 0; i < r.rssi.size() && kRssiWindowStart + i < kRecordLength; ++i) {
    record[kRssiWindowStart + i] = r.rssi[i];
  }
  // Raw units: 4537 is 45.37 %, 2245 is 22.45 degrees, 9982500 is 998.25 mbar. Set after the loop,
  // these win where a long RSSI list reaches them.
  record[15] = r.batt;
  record[17] = r.humi;
  record[18] = r.temp;
  record[19] = r.press;
  record[20] = r.co2;
  return record;
}

DeviceRecord sensor_record(RecordValue co2) {
  Readings r;
  r.co2 = co2;
  return sensor_record(r);
}

DeviceTable make_table(std::initializer_list<std::pair<std::string, DeviceRecord>> entries) {
  DeviceTable table;
  for (const auto& [key, record] : entries) table.set(key, record);
  return table;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Catches a failed open too: the stream is then already in a failed state and the write does
  // nothing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_data_file(const std::filesystem::path& path, const DeviceTable& table) {
  write_bytes(path, encode_device_table(table));
}

void ProgramTest::SetUp() {
  // The reset clears the paths, so it must come before they are set. No file is created here.
  reset_program_state();
  fake().set_home(home_.path());
  dataPath = home_.path() / kDataFileName;
  configPath = home_.path() / kConfigFileName;
  settingsPath = home_.path() / kSettingsFileName;
}

void ProgramTest::TearDown() {
  // Runs before home_ is destroyed, so background work has ended when the folder is deleted.
  reset_program_state();
}

}  // namespace tolvek::testing
