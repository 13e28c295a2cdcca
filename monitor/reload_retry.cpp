#include <algorithm>
#include <exception>
#include <utility>

#include "devicedata/data_file.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/monitor_cycle.hpp"
#include "platform/system.hpp"

namespace tolvek {

namespace {

// The scanner rewrites the file in well under a second, so short pauses catch
// it soon after; the cap keeps a file that stays unreadable from costing more
// than one attempt a second. Real seconds, also when the monitor's clock runs
// faster: they pace the work, not the story.
constexpr double kFirstRetryPause = 0.05;
constexpr double kLongestRetryPause = 1.0;

// The data file's table, with the broker's sensors after it, goes to
// `dict_devices` as one value.
bool try_reload(BrokerFeed& feed) {
  try {
    auto file_table = reload_file_table();
    if (!file_table) return false;
    store_device_table(feed, std::move(file_table));
    return true;
  } catch (...) {
    return false;
  }
}

void grey_out_stale_readings(MonitorState& monitor, platform::Icon& icon,
                             const IconImages& images) {
  // The last table no longer describes the room: the menu must not go on
  // offering its readings beside a grey icon. The next good read brings a
  // table back.
  dict_devices.store(DeviceTable{});
  try {
    grey_handling(monitor, icon, images);
  } catch (const std::exception& e) {
    // The retries must go on; the first good read sets the icon right.
    report_error(e.what());
  } catch (...) {
    report_error("unknown failure in the grey handling");
  }
}

}  // namespace

bool reload_until_read(MonitorState& monitor, platform::Icon& icon, const IconImages& images,
                       MonitorTimes& times) {
  double pause = kFirstRetryPause;
  bool greyed = false;
  while (!try_reload(monitor.broker_feed)) {
    // Quit must still end the monitor while the file stays unreadable.
    if (!icon.visible()) return false;
    // Only the scanner can mend the file, so it keeps its turns.
    launch_scanner_if_due(times.startTime);
    if (!greyed && platform::monotonic_seconds() - times.lastRead > kStaleReadings) {
      grey_out_stale_readings(monitor, icon, images);
      greyed = true;
    }
    icon.sleep(pause);
    pause = std::min(pause * 2, kLongestRetryPause);
  }
  times.lastRead = platform::monotonic_seconds();
  return true;
}

}  // namespace tolvek
