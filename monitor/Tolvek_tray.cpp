#include "monitor/Tolvek_tray.hpp"

#include <exception>

#include "devicedata/data_file.hpp"
#include "devicedata/device_table.hpp"
#include "history/log_file.hpp"
#include "monitor/alert_policy.hpp"
#include "monitor/band_image.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/demo.hpp"
#include "monitor/history_keeping.hpp"
#include "monitor/monitor_cycle.hpp"
#include "platform/system.hpp"
#include "selection/favourite_file.hpp"
#include "selection/menu.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {

std::filesystem::path homeDir;

namespace {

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
  std::unique_ptr<platform::Icon> icon;
  try {
    homeDir = platform::home_directory();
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
    load_settings();
    previous_color = "green";
    reset_alerts();
    reset_band_image();
    menu_texts.store(MenuTexts{version_line(), default_menu_texts().placeholder});

    icon = platform::create_icon(program_name(), std::move(grey), menu_generator);
  } catch (const std::exception& e) {
    report_error(e.what());
    return 1;
  }

  int status = 0;
  try {
    // `run` joins the monitor thread before returning, so `status` is read
    // only after the monitor has written it.
    icon->run([&status](platform::Icon& i) { status = run_monitor(i); });
  } catch (const std::exception& e) {
    report_error(e.what());
    return 1;
  }
  return status;
}

void exit_tray(platform::Icon& icon) {
  icon.set_visible(false);
  icon.stop();
}

}  // namespace tolvek
