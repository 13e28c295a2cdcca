#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devicedata/whole_value.hpp"
#include "history/day_history.hpp"
#include "history/key_set.hpp"
#include "monitor/base/fresh_readings.hpp"
#include "monitor/rooms/room.hpp"
#include "platform/local_time.hpp"
#include "platform/tray.hpp"

namespace tolvek {

// "Tolvek_history.csv" in the home directory; set at start-up.
extern std::filesystem::path historyLogPath;

// One sensor's day, as the history page shows it.
struct SensorDay {
  std::string key;
  std::vector<MinuteReading> day;
};

// What the history page needs of the monitor's store: the followed sensor's
// day, and each room icon's sensor's. Published by the monitor thread, read
// by the menu's action.
struct HistoryShown {
  std::string key;
  std::vector<MinuteReading> day;
  std::optional<platform::LocalTime> memory_since;  // when keeping began
  std::vector<SensorDay> rooms;
};
extern WholeValue<HistoryShown> historyShown;

// What the monitor thread keeps of the history between cycles.
struct HistoryKeeping {
  bool loaded = false;      // keeping began
  bool log_read = false;    // the log was read back since it was turned on
  std::int64_t minute = 0;  // the minute of `logged`
  KeySet logged;            // keys logged in that minute
  bool append_failed = false;
  double last_trim = 0;
  std::optional<platform::LocalTime> since;
  std::string shown_key;
  std::vector<std::string> shown_rooms;
};

// Once per monitor cycle after a successful reload. With [History] log or
// chart on: at start and whenever the log is turned on, trims the log and
// reads its last day back into the store (and once a day trims it again);
// then, when `fresh` (the data file brought new bytes, or the broker a
// changed reading), keeps the reading of this minute of every sensor that
// has a new one and appends it to the log. With both off the store
// is emptied. The sensors of the room icons in `rooms` are kept like the
// followed one. Never throws.
void keep_history(HistoryKeeping& keeping, const RoomTable& rooms, FreshReadings fresh);

// Back to the start: nothing kept, nothing loaded (tests).
void reset_history_keeping(HistoryKeeping& keeping);

// The menu item "Show history" while [History] chart is on; it runs
// show_history(room_key) in the background, once at a time.
std::optional<platform::MenuItem> history_menu_item(std::string room_key = {});

// Writes the history page of the followed sensor, or of the room icon's
// sensor `room_key`, to the user's cache folder and opens it with the
// default program. False, with a line on standard error, when it can't.
bool show_history(const std::string& room_key = {});

}  // namespace tolvek
