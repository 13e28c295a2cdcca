#include "monitor/recording/history_keeping.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "devicedata/device_table.hpp"
#include "devicedata/sensor_numbers.hpp"
#include "history/log_file.hpp"
#include "history/readings_store.hpp"
#include "monitor/base/followed_sensor.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/base/time_scale.hpp"
#include "monitor/rooms/room.hpp"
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

std::int64_t keep_seconds(const HistorySettings& h) {
  return std::clamp<std::int64_t>(h.keep_days, 1, kMaxKeepDays) * kDay;
}

void report_damaged(std::size_t damaged) {
  if (damaged == 0) return;
  report_error((platform::path_text(historyLogPath) + ": " + std::to_string(damaged) +
                (damaged == 1 ? " damaged line skipped" : " damaged lines skipped"))
                   .c_str());
}

// `logged` holds the keys of `minute`; a new minute starts with none.
void begin_minute(HistoryKeeping& keeping, std::int64_t minute) {
  if (minute == keeping.minute) return;
  keeping.minute = minute;
  keeping.logged.clear();
}

// The number of damaged lines dropped.
std::size_t trim(HistoryKeeping& keeping, const HistorySettings& h,
                 const platform::LocalTime& now) {
  keeping.last_trim = platform::monotonic_seconds();
  if (!std::filesystem::exists(historyLogPath)) return 0;
  const LogTrim trimmed = trim_log(historyLogPath, now.utc_seconds - keep_seconds(h));
  if (!trimmed.done) {
    report_error(
        ("cannot trim " + platform::path_text(historyLogPath) + "; old lines are kept").c_str());
  }
  return trimmed.damaged;
}

// The log's last day goes to the chart, below what this run has seen while
// the log was off; its last minute's keys count as logged, so a restart
// within the minute logs no sensor twice. Returns the number of damaged
// lines.
std::size_t read_back(HistoryKeeping& keeping, const RoomTable& rooms,
                      const platform::LocalTime& now, std::string_view followed) {
  DayHistory seen = std::exchange(day_history, DayHistory{});
  const std::int64_t minute = now.utc_seconds / 60;
  begin_minute(keeping, minute);
  // At start the last quarter of an hour also goes to the trend's readings,
  // placed on the monotonic clock by their age, so the arrow survives a
  // restart. Later the trend has this run's own.
  const bool to_trend = readings.sensors() == 0;
  const double monotonic_now = platform::monotonic_seconds();
  const LogScan scan = scan_log(historyLogPath, now.utc_seconds - kDay, [&](LogLine&& line) {
    const ChartValues values{line.values[LogField::co2], line.values[LogField::temperature],
                             line.values[LogField::humidity]};
    day_history.add(line.key, line.time, values, line.key == followed || has_room(rooms, line.key));
    if (line.time.utc_seconds / 60 == minute) keeping.logged.insert(line.key);
    const std::int64_t age = now.utc_seconds - line.time.utc_seconds;
    const auto co2 = line.values[LogField::co2];
    if (to_trend && co2 && age >= 0 && age <= kTrendSpan) {
      readings.add(line.key, monotonic_now - static_cast<double>(age) / kTimeScale, *co2,
                   line.key == followed || has_room(rooms, line.key));
    }
  });
  day_history.add_newer(seen, followed);
  return scan.damaged;
}

// After a minute's lines went to `log`.
void appended(HistoryKeeping& keeping, LogAppender& log) {
  if (log.finish()) {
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

// The sensors of the room icons, in their order.
std::vector<std::string> room_keys(const RoomTable& rooms) {
  std::vector<std::string> keys;
  for (std::size_t i = 1; i < rooms.room_count; ++i) keys.push_back(rooms.rooms[i].key);
  return keys;
}

void publish(HistoryKeeping& keeping, const RoomTable& rooms, const std::string& followed,
             bool added) {
  auto room_sensors = room_keys(rooms);
  if (!added && followed == keeping.shown_key && room_sensors == keeping.shown_rooms) return;
  keeping.shown_key = followed;
  keeping.shown_rooms = room_sensors;
  const auto day = day_history.day(followed);
  HistoryShown shown{followed, {day.begin(), day.end()}, keeping.since, {}};
  for (auto& key : room_sensors) {
    const auto room_day = day_history.day(key);
    shown.rooms.push_back({std::move(key), {room_day.begin(), room_day.end()}});
  }
  historyShown.store(std::move(shown));
}

// Every sensor's reading of this minute, to the chart and the log.
bool keep_new_readings(HistoryKeeping& keeping, const RoomTable& rooms, const DeviceTable& table,
                       FreshReadings fresh, const std::string& followed, bool log,
                       const platform::LocalTime& now) {
  begin_minute(keeping, now.utc_seconds / 60);
  bool added = false;
  LogAppender appender(historyLogPath);
  const std::string time = iso_local_time(now);
  bool logging = false;
  const std::size_t file_entries = table.file_entries();
  std::size_t index = 0;
  for (const auto& entry : table.entries()) {
    if (!fresh.of_entry(index++, file_entries)) continue;
    const std::string_view key = entry.first;
    // Most sensors of a large table are refused by the chart's store and,
    // after the first cycle of a minute, already logged: their values are
    // not worked out at all.
    const bool follow = key == followed || has_room(rooms, key);
    const bool to_chart = day_history.takes(key, now, follow);
    const bool to_log = log && !keeping.logged.contains(key);
    if (!to_chart && !to_log) continue;
    const auto numbers = get_sensornumbers(table, key);
    if (!numbers) continue;
    const LogValues values = log_values_of(*numbers);
    if (to_chart) {
      const ChartValues chart{values[LogField::co2], values[LogField::temperature],
                              values[LogField::humidity]};
      added = day_history.add(key, now, chart, follow) || added;
    }
    if (to_log) {
      keeping.logged.insert(key);
      appender.add(time, key, values);
      logging = true;
    }
  }
  if (logging) appended(keeping, appender);
  day_history.drop_unseen_since(now.utc_seconds - kDay);
  return added;
}

void keep(HistoryKeeping& keeping, const RoomTable& rooms, const Settings& options,
          FreshReadings fresh) {
  const HistorySettings& h = options.history;
  const platform::LocalTime now = platform::local_time();
  const auto table = dict_devices.load();
  const std::string followed(followed_sensor(*table, *state.load(), options.display.sensor));
  // The table in place when keeping begins is taken as well, so the chart
  // shows the current readings at once.
  const bool begins = !keeping.loaded;
  if (begins) {
    keeping.loaded = true;
    keeping.since = now;
  }
  bool added = false;
  if (!h.log) {
    keeping.log_read = false;
  } else if (!keeping.log_read) {
    // At start, and whenever the log is turned on.
    keeping.log_read = true;
    const std::size_t dropped = trim(keeping, h, now);
    report_damaged(dropped + read_back(keeping, rooms, now, followed));
    added = true;
  } else if (platform::monotonic_seconds() - keeping.last_trim >= kDay) {
    report_damaged(trim(keeping, h, now));
  }
  if (begins) fresh = true;
  if (fresh.any())
    added = keep_new_readings(keeping, rooms, *table, fresh, followed, h.log, now) || added;
  if (h.chart) publish(keeping, rooms, followed, added);
}

}  // namespace

void keep_history(HistoryKeeping& keeping, const RoomTable& rooms, FreshReadings fresh) {
  try {
    const auto options = settings.load();
    if (!options->history.log && !options->history.chart) {
      if (keeping.loaded) reset_history_keeping(keeping);
      return;
    }
    keep(keeping, rooms, *options, fresh);
  } catch (const std::exception& e) {
    report_error(e.what());
  } catch (...) {
    report_error("unknown failure while keeping the history");
  }
}

void reset_history_keeping(HistoryKeeping& keeping) {
  keeping = HistoryKeeping{};
  day_history.clear();
  historyShown.store(HistoryShown{});
}

}  // namespace tolvek
