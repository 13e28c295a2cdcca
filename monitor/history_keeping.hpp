#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devicedata/whole_value.hpp"
#include "history/day_history.hpp"
#include "platform/local_time.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// "Tolvek_history.csv" in the home directory; set at start-up.
extern std::filesystem::path historyLogPath;

// What the history page needs of the monitor's store: the followed sensor's
// day. Published by the monitor thread, read by the menu's action.
struct HistoryShown {
  std::string key;
  std::vector<MinuteReading> day;
  std::optional<platform::LocalTime> memory_since;  // when keeping began
};
extern WholeValue<HistoryShown> historyShown;

// Once per monitor cycle after a successful reload. With [History] log or
// chart on: at start and whenever the log is turned on, trims the log and
// reads its last day back into the store (and once a day trims it again);
// then, when `fresh` (the data file brought new bytes), keeps every sensor's
// reading of this minute and appends it to the log. With both off the store
// is emptied. Never throws.
void keep_history(bool fresh);

// Back to the start: nothing kept, nothing loaded (tests).
void reset_history_keeping();

// The menu item "Show history" while [History] chart is on; it runs
// show_history() in the background, once at a time.
std::optional<platform::MenuItem> history_menu_item();

// Writes the history page to the user's cache folder and opens it with the
// default program. False, with a line on standard error, when it can't.
bool show_history();

}  // namespace tolvek
