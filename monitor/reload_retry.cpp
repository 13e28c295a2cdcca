#include <algorithm>

#include "devicedata/data_file.hpp"
#include "monitor/monitor_cycle.hpp"

namespace tolvek {

namespace {

// The scanner rewrites the file in well under a second, so short pauses catch
// it soon after; the cap keeps a file that stays unreadable from costing more
// than one attempt a second.
constexpr double kFirstRetryPause = 0.05;
constexpr double kLongestRetryPause = 1.0;

bool try_reload() {
  try {
    return reload_devices();
  } catch (...) {
    return false;
  }
}

}  // namespace

bool reload_until_read(platform::Icon& icon) {
  double pause = kFirstRetryPause;
  while (!try_reload()) {
    // Quit must still end the monitor while the file stays unreadable.
    if (!icon.visible()) return false;
    icon.sleep(pause);
    pause = std::min(pause * 2, kLongestRetryPause);
  }
  return true;
}

}  // namespace tolvek
