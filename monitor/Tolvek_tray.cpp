#include "monitor/Tolvek_tray.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "devicedata/data_file.hpp"
#include "devicedata/device_table.hpp"
#include "history/log_file.hpp"
#include "monitor/alerts/alert_policy.hpp"
#include "monitor/base/background_work.hpp"
#include "monitor/base/home.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/broker/mqtt_publishing.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/monitor_state.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/rooms/band_image.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "monitor/startup/demo.hpp"
#include "monitor/startup/icon_folder.hpp"
#include "monitor/startup/one_copy.hpp"
#include "monitor/tray_menu.hpp"
#include "platform/system.hpp"
#include "selection/favourite_file.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

// Another copy turned out to run for this home after this one had started:
// this one says so and ends, as Quit would.
void another_copy(platform::Icon& icon) {
  std::cerr << kAlreadyRunningLine << std::endl;
  exit_tray(icon);
}

void read_selected_sensor() {
  state.store("");
  try {
    if (auto key = read_favourite(configPath)) state.store(std::move(*key));
  } catch (...) {
    // An unreadable favourite file just means no sensor is selected.
  }
}

}  // namespace

int tolvek_tray_main() {
  MonitorState monitor;
  return tolvek_tray_main(monitor);
}

int tolvek_tray_main(MonitorState& monitor) {
  std::unique_ptr<platform::Icon> icon;
  try {
    homeDir = platform::home_directory();
    // Before anything is loaded or reset: a second copy for this home must
    // leave its files alone.
    if (!claim_this_home()) return 0;
    dataPath = homeDir / kDataFileName;
    configPath = homeDir / kConfigFileName;
    settingsPath = homeDir / kSettingsFileName;
    historyLogPath = homeDir / kLogFileName;

    // The icons before the data file: a start that cannot show its icon
    // leaves the file as it was.
    const auto folders = platform::icon_folders();
    const auto found = find_icon_folder(folders);
    if (!found) {
      platform::show_message(missing_icons_message(folders));
      return 1;
    }
    iconDir = *found;
    auto grey = platform::load_image(iconDir / "grey.png");

    // A table left by an earlier run must never be shown.
    dict_devices.store(DeviceTable{});
    reset_data_file(dataPath);

    read_selected_sensor();
    load_settings(monitor.settings_notice);
    monitor.previous_color() = "green";
    reset_alerts(monitor.room_table.rooms[0].alerts, monitor.snooze_seen);
    reset_band_image(monitor.room_table);

    icon = platform::create_icon(program_name(), std::move(grey), tray_menu,
                                 platform::IconHome{homeHash, another_start, another_copy});
  } catch (const std::exception& e) {
    report_error(e.what());
    return 1;
  }

  int status = 0;
  try {
    // `run` joins the monitor thread before returning, so `status` is read
    // only after the monitor has written it.
    // The monitor thread owns `monitor` while it runs.
    icon->run([&status, &monitor](platform::Icon& i) { status = run_monitor(monitor, i); });
  } catch (const std::exception& e) {
    report_error(e.what());
    status = 1;
  }
  // A menu action still at work uses the icon and the module-wide values.
  finish_background_work();
  // The rooms' icons belong to the program's icon and go before it.
  reset_rooms(monitor.room_table);
  if (!stop_publishing(monitor.publishing)) {
    // The MQTT link's thread is stuck in a call that doesn't return (a name
    // lookup); destructors and the library's exit handlers must not run
    // under it.
    std::cerr.flush();
    std::_Exit(status);
  }
  return status;
}

}  // namespace tolvek
