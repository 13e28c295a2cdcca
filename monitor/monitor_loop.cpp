#include <exception>
#include <iostream>

#include "devicedata/data_file.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/broker/broker_feed.hpp"
#include "monitor/broker/mqtt_publishing.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/fresh_menu.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/rooms/glance_indication.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "monitor/startup/icon_folder.hpp"
#include "monitor/startup/scanner_search.hpp"
#include "platform/system.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

int run_monitor(MonitorState& monitor, platform::Icon& icon) {
  IconImages images;
  try {
    icon.set_visible(true);
    images = load_icon_images();
  } catch (const std::exception& e) {
    // The cycle cannot run without its images; end the program rather than
    // leave an icon that never changes.
    report_error(e.what());
    icon.set_visible(false);
    icon.stop();
    return 1;
  }

  MonitorTimes times;
  times.lastRead = platform::monotonic_seconds();
  // Until an indication has gone through, the icon may still show the grey
  // image it was created with, whatever the colour state says.
  bool freshIcon = true;
  // Readings are taken only from bytes the file did not hold before.
  std::uint64_t readingsTaken = fresh_reloads();
  while (true) {
    launch_scanner_if_due(times.startTime);
    icon.sleep(kCyclePause);
    // After the sleep, so that an edit made during it shows in this cycle.
    refresh_settings(monitor.settings_notice);
    if (icon.visible()) show_settings_problems(monitor.settings_notice, icon);
    feed_from_broker(monitor.broker_feed, monitor.publishing);
    if (!reload_until_read(monitor, icon, images, times)) return 0;
    // After the reload, which tells whether the table is still empty and
    // which sensors come from the broker.
    follow_scanner_search(
        monitor.scanner_search, icon,
        scanner_wanted(*settings.load(), *dict_devices.load(), *state.load(), monitor.room_table));
    // The same bytes read again, also after a grey-out stored an empty table,
    // are no new readings.
    const bool fresh = fresh_reloads() != readingsTaken;
    readingsTaken = fresh_reloads();
    const FreshReadings fresh_readings{fresh, take_fresh_broker_readings(monitor.broker_feed)};
    keep_history(monitor.history_keeping, monitor.room_table, fresh_readings);
    keep_readings(monitor.room_table, fresh_readings);
    // The broker's own readings never go back to it.
    publish_readings(monitor.publishing, monitor.settings_notice, fresh);
    try {
      apply_indication(monitor, icon, images, freshIcon);
      freshIcon = false;
    } catch (const std::exception& e) {
      // Only the grey handling lets a failure out; the monitor thread must
      // outlive it, and the next cycle tries again.
      report_error(e.what());
    } catch (...) {
      report_error("unknown failure in the CO2 indication");
    }
    refresh_menu_readings(monitor, icon);
    if (!icon.visible()) return 0;
  }
}

void loop(platform::Icon& icon) {
  MonitorState monitor;
  run_monitor(monitor, icon);
}

}  // namespace tolvek
