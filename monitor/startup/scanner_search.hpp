#pragma once

#include <string>

#include "platform/system.hpp"
#include "platform/tray.hpp"

namespace tolvek {

inline constexpr const char* kNoScannerNotice = "no-scanner";
inline constexpr const char* kNoScannerTitle = "Tolvek Tray can't find its scanner";

// What the monitor thread keeps of the scanner's search.
struct ScannerSearch {
  platform::ScannerFound lastFound = platform::ScannerFound::unknown;
  bool noticeRaised = false;  // once per run
  bool noticeShown = false;
};

// Where the scanner should go, as the sensor list's placeholder says it.
std::string no_scanner_placeholder(const platform::ScannerPlace& place);

// Once per cycle, after the launch: while launches find no scanner, the
// sensor list says so instead of promising a scan, and one notice per run
// says it while the table is empty. The first launch that finds a scanner
// brings back the usual placeholder and withdraws the notice. Without
// `scanner_wanted` (every sensor followed comes from the MQTT broker) a
// missing scanner is no news: it is taken as found.
void follow_scanner_search(ScannerSearch& search, platform::Icon& icon, bool scanner_wanted = true);

// The sensor list's placeholder while the table is empty. Any thread.
std::string sensor_list_placeholder();

// Back to the start of a run.
void reset_scanner_search(ScannerSearch& search);

}  // namespace tolvek
