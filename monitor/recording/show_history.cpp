/*
 * Builds the history page on demand from the days last published in `historyShown` and, with the
 * log on, a week of CO2 values scanned from the log file. The menu item runs show_history in the
 * background, so it works from loaded values and leaves the monitor thread's own store alone. The
 * page is written to the cache folder before it is opened, and an exception on the way is reported
 * and becomes false.
 */
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "history/history_page.hpp"
#include "history/log_file.hpp"
#include "monitor/base/background_work.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "platform/new_file.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

constexpr std::int64_t kWeek = 7 * 24 * 3600;
constexpr const char* kPageName = "history.html";

std::vector<LoggedCo2> logged_week(const std::string& key, std::int64_t now) {
  std::vector<LoggedCo2> week;
  // The published key is empty after reset_history_keeping, and no line could belong to it.
  if (key.empty() || historyLogPath.empty()) return week;
  // Damaged lines were reported when the log was read back at start-up.
  scan_log(historyLogPath, now - kWeek, [&](LogLine&& line) {
    // A line without a CO2 value leaves a gap in the week instead of a zero.
    if (line.key == key && line.values[LogField::co2])
      week.push_back({line.time.utc_seconds, *line.values[LogField::co2]});
  });
  return week;
}

// Replaced whole, so a browser never reads half a page.
void write_page(const std::filesystem::path& path, const std::string& html) {
  platform::NewFile page(path);
  // Holds the reason when there is no stream; otherwise the result of replace() takes its place.
  std::error_code error = page.error();
  if (page.stream()) {
    std::fwrite(html.data(), 1, html.size(), page.stream());
    error = page.replace();
  }
  if (error) throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
}

}  // namespace

bool show_history(const std::string& room_key) {
  try {
    const auto options = settings.load();
    const auto shown = historyShown.load();
    HistoryInput input;
    input.now = platform::local_time();
    input.key = shown->key;
    input.day = shown->day;
    if (!room_key.empty()) {
      input.key = room_key;
      // Emptied first, so a room missing from the published ones gets an empty day, not the
      // followed sensor's readings under its own name.
      input.day.clear();
      for (const auto& room : shown->rooms) {
        if (room.key == room_key) input.day = room.day;
      }
    }
    input.name = sensor_name(*options, input.key);
    input.levels = options->alerts.levels;
    input.log_on = options->history.log;
    input.memory_since = shown->memory_since;
    if (input.log_on) input.week = logged_week(input.key, input.now.utc_seconds);
    const HistoryPage page = make_history_page(input);

    const auto folder = platform::cache_directory();
    platform::make_private_folder(folder);
    const auto path = std::filesystem::absolute(folder / kPageName);
    write_page(path, page.html);
    if (!platform::open_with_default_program(path)) {
      report_error(
          ("cannot open " + platform::path_text(path) + " with the default program").c_str());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    report_error(e.what());
  } catch (...) {
    report_error("unknown failure while making the history page");
  }
  return false;
}

std::optional<platform::MenuItem> history_menu_item(std::string room_key) {
  // Decided when the item is made: a later change of the option shows only in a newly made item.
  if (!settings.load()->history.chart) return std::nullopt;
  platform::MenuItem item;
  item.label = "Show history";
  // Scanning the log and waiting for the opener must not hold up the tray.
  item.action = [room_key = std::move(room_key)](platform::Icon&, const platform::MenuItem&) {
    run_in_background("history", [room_key] { show_history(room_key); });
  };
  return item;
}

}  // namespace tolvek
