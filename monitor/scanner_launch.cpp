#include "monitor/monitor_cycle.hpp"
#include "platform/system.hpp"

namespace tolvek {

void launch_scanner_if_due(std::optional<double>& startTime) {
  if (!startTime || *startTime + kScannerInterval < platform::monotonic_seconds()) {
    platform::launch_scanner();
    // Timed from when the launch returned, so a slow launch never makes the
    // next one come early.
    startTime = platform::monotonic_seconds();
  }
}

}  // namespace tolvek
