/*
 * Turns the outcome of the scanner's search into what the user reads: the menu's placeholder text
 * and a notice at the icon. follow_scanner_search compares a new outcome with the one kept in
 * ScannerSearch and rewrites the placeholder when they differ. The text sits in a shared whole
 * value, so sensor_list_placeholder can copy it from another thread.
 */
#include "monitor/startup/scanner_search.hpp"

#include "devicedata/device_table.hpp"
#include "monitor/startup/demo.hpp"
#include "selection/menu.hpp"

namespace tolvek {

namespace {

// Read by the menu on the event thread.
WholeValue<std::string> placeholder{kScanningPlaceholder};

std::string utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string advice(const platform::ScannerPlace& place) {
  if (place.folder.empty())
    return "put Tolvek_scanner.exe on the PATH, for example in /usr/local/bin";
  return "put Tolvek_scanner.exe in " + utf8(place.folder) +
         (place.search_path ? " or on the PATH" : "");
}

void show_placeholder(std::string text) {
  if (*placeholder.load() != text) placeholder.store(std::move(text));
}

void raise_notice(platform::Icon& icon, const platform::ScannerPlace& place) {
  std::string message = advice(place);
  // Both forms of the advice start with "put", lower case to follow the placeholder's colon; here
  // it opens a sentence.
  message.front() = 'P';
  message += ".\nTolvek Tray looks again every 150 seconds.";
  icon.show_notice(kNoScannerNotice, std::move(message), notification_title(kNoScannerTitle));
}

}  // namespace

std::string no_scanner_placeholder(const platform::ScannerPlace& place) {
  return "no scanner found: " + advice(place);
}

void follow_scanner_search(ScannerSearch& search, platform::Icon& icon, bool scanner_wanted) {
  auto found = platform::scanner_found();
  if (found == platform::ScannerFound::unknown) return;
  if (!scanner_wanted) found = platform::ScannerFound::yes;
  if (found != search.lastFound) {
    search.lastFound = found;
    if (found == platform::ScannerFound::yes) {
      show_placeholder(kScanningPlaceholder);
      if (search.noticeShown) icon.withdraw_notice(kNoScannerNotice);
      search.noticeShown = false;
    } else {
      show_placeholder(no_scanner_placeholder(platform::scanner_place()));
    }
  }
  // Tested outside the change above, so a table that empties later still gets the notice.
  // noticeRaised outlives a withdrawal: no, yes, no raises it once.
  if (found == platform::ScannerFound::no && !search.noticeRaised && dict_devices.load()->empty()) {
    raise_notice(icon, platform::scanner_place());
    search.noticeRaised = search.noticeShown = true;
  }
}

std::string sensor_list_placeholder() {
  return *placeholder.load();
}

void reset_scanner_search(ScannerSearch& search) {
  // The placeholder lives outside `search`, so it needs its own reset.
  placeholder.store(kScanningPlaceholder);
  search = ScannerSearch{};
}

}  // namespace tolvek
