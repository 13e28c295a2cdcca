#include "monitor/monitor_cycle.hpp"
#include "platform/system.hpp"

namespace tolvek {

void launch_scanner_if_due(double& startTime) {
  if (startTime + kScannerInterval < platform::wall_clock_seconds()) {
    platform::launch_scanner();
    // Timed from when the launch returned, so a slow launch never makes the
    // next one come early.
    startTime = platform::wall_clock_seconds();
  }
}

}  // namespace tolvek
