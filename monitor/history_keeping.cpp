/*
 * Keeps each sensor's readings of the last day in memory and, when logging is on, in a log file.
 * Every cycle enters through keep_history, which hands over to keep; the first one trims the log
 * and reads it back before new readings are added. A changed device table then feeds the day store
 * and, at most once a minute for each key, the log, and the followed sensor's day is published as
 * one value for the history page. All progress between cycles sits in `keeping`, which is reset
 * together with the day store.
 */
#include "monitor/history_keeping.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <memory>
#include <set>
#include <string_view>

#include "devicedata/device_table.hpp"
#include "devicedata/sensor_string.hpp"
#include "history/log_file.hpp"
#include "history/readings_store.hpp"
#include "monitor/followed_sensor.hpp"
#include "monitor/monitor_cycle.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

std::filesystem::path historyLogPath;
WholeValue<HistoryShown> historyShown;

namespace {

constexpr std::int64_t kDay = 24 * 3600;
// What the trend looks back over, in seconds.
constexpr std::int64_t kTrendSpan = 15 * 60;

// What the monitor thread keeps between cycles.
struct Keeping {
  bool loaded = false;                        // the log was read back since keeping began
  // Holding the pointer keeps the old table alive, so a new table can't get the same address and
  // pass for the old one.
  std::shared_ptr<const DeviceTable> table;   // the table of the last kept cycle
  std::int64_t minute = 0;                    // the minute of `logged`
  std::set<std::string, std::less<>> logged;  // keys logged in that minute
  bool append_failed = false;
  double last_trim = 0;
  std::optional<platform::LocalTime> since;
  std::string shown_key;
};
Keeping keeping;

// The whole text must be a number: "21.5" gives 21.5, while "21.5 C" and an empty text give
// nothing.
std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps at least one day whatever the settings say, so trimming never cuts into the day that
// read_back loads: 0 days counts as 1, or 86400 seconds.
std::int64_t keep_seconds(const HistorySettings& h) {
  return std::clamp<std::int64_t>(h.keep_days, 1, kMaxKeepDays) * kDay;
}

void report_damaged(std::size_t damaged) {
  if (damaged == 0) return;
  report_error((platform::path_text(historyLogPath) + ": " + std::to_string(damaged) +
                (damaged == 1 ? " damaged line skipped" : " damaged lines skipped"))
                   .c_str());
}

void trim(const HistorySettings& h, const platform::LocalTime& now) {
  // Stamped before the work, so a trim that fails is tried again after a day and not in every
  // cycle.
  keeping.last_trim = platform::monotonic_seconds();
  if (!std::filesystem::exists(historyLogPath)) return;
  if (!trim_log(historyLogPath, now.utc_seconds - keep_seconds(h))) {
    report_error(
        ("cannot trim " + platform::path_text(historyLogPath) + "; old lines are kept").c_str());
  }
}

void read_back(const platform::LocalTime& now) {
  const std::string followed = *state.load();
  // The last quarter of an hour also goes to the trend's readings, placed on
  // the monotonic clock by their age, so the arrow survives a restart.
  const double monotonic_now = platform::monotonic_seconds();
  const LogScan scan = scan_log(historyLogPath, now.utc_seconds - kDay, [&](LogLine&& line) {
    const ChartValues values{line.values[LogField::co2], line.values[LogField::temperature],
                             line.values[LogField::humidity]};
    day_history.add(line.key, line.time, values, line.key == followed);
    const std::int64_t age = now.utc_seconds - line.time.utc_seconds;
    const auto co2 = line.values[LogField::co2];
    if (co2 && age >= 0 && age <= kTrendSpan) {
      readings.add(line.key, monotonic_now - static_cast<double>(age) / kTimeScale, *co2,
                   line.key == followed);
    }
  });
  report_damaged(scan.damaged);
}

void start_keeping(const HistorySettings& h, const platform::LocalTime& now) {
  // Without the log the page shows only what this run has seen, and says so.
  if (h.log) {
    trim(h, now);
    read_back(now);
  }
  // Set last: if reading back throws, the next cycle starts over.
  keeping.loaded = true;
  keeping.since = now;
}

LogLine log_line(const platform::LocalTime& now, const std::string& key, const SensorSummary& s) {
  LogLine line;
  line.time = now;
  line.key = key;
  line.values[LogField::co2] = number(s.co2);
  line.values[LogField::temperature] = number(s.temperature);
  line.values[LogField::humidity] = number(s.humidity);
  line.values[LogField::pressure] = number(s.pressure);
  line.values[LogField::battery] = number(s.battery);
  line.values[LogField::rssi] = number(s.rssi);
  return line;
}

void append(const std::vector<LogLine>& lines) {
  if (append_log(historyLogPath, lines)) {
    // One success arms the report again for the next stretch of failures.
    keeping.append_failed = false;
    return;
  }
  // Once per stretch of failures: the disk may be full for hours.
  if (!keeping.append_failed) {
    report_error(("cannot append to " + platform::path_text(historyLogPath) +
                  "; readings are not logged until it works again")
                     .c_str());
  }
  keeping.append_failed = true;
}

// Copies the day only when a reading was added or another sensor is followed; otherwise what was
// published still holds.
void publish(const std::string& followed, bool added) {
  if (!added && followed == keeping.shown_key) return;
  keeping.shown_key = followed;
  const auto day = day_history.day(followed);
  historyShown.store(HistoryShown{followed, {day.begin(), day.end()}, keeping.since});
}

void keep(const HistorySettings& h) {
  const platform::LocalTime now = platform::local_time();
  if (!keeping.loaded) start_keeping(h, now);
  if (h.log && platform::monotonic_seconds() - keeping.last_trim >= kDay) trim(h, now);

  const auto table = dict_devices.load();
  const std::string followed(
      followed_sensor(*table, *state.load(), settings.load()->display.sensor));
  // The same table is the same bytes: no new readings this cycle.
  const bool fresh = table != keeping.table;
  keeping.table = table;
  bool added = false;
  if (fresh) {
    const std::int64_t minute = now.utc_seconds / 60;
    // Whole minutes since the epoch: seconds 119 and 120 fall in minutes 1 and 2, so both may be
    // logged. Any difference clears the keys, also when the clock goes back.
    if (minute != keeping.minute) {
      keeping.minute = minute;
      keeping.logged.clear();
    }
    std::vector<LogLine> lines;
    for (const auto& entry : table->entries()) {
      const std::string key(entry.first);
      const auto summary = get_sensorsummary(*table, key);
      if (!summary) continue;
      const ChartValues values{number(summary->co2), number(summary->temperature),
                               number(summary->humidity)};
      // The add stands before `|| added`, since the other order would skip it once one sensor had
      // added something.
      added = day_history.add(key, now, values, key == followed) || added;
      // insert is true only for a key not yet logged in this minute; with the log off, no key is
      // marked.
      if (h.log && keeping.logged.insert(key).second) lines.push_back(log_line(now, key, *summary));
    }
    if (!lines.empty()) append(lines);
    day_history.drop_unseen_since(now.utc_seconds - kDay);
  }
  if (h.chart) publish(followed, added);
}

}  // namespace

void keep_history() {
  try {
    // `options` must outlive `h`, which refers into it, even if new settings are stored meanwhile.
    const auto options = settings.load();
    const HistorySettings& h = options->history;
    if (!h.log && !h.chart) {
      if (keeping.loaded) reset_history_keeping();
      return;
    }
    keep(h);
  } catch (const std::exception& e) {
    report_error(e.what());
  } catch (...) {
    report_error("unknown failure while keeping the history");
  }
}

void reset_history_keeping() {
  keeping = Keeping{};
  day_history.clear();
  // Publishing an empty value takes the old day away from the page as well.
  historyShown.store(HistoryShown{});
}

}  // namespace tolvek
