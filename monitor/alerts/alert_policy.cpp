/*
 * Picks the colour band for a CO2 level and decides when alerts on a room's icon are shown, held
 * back, repeated or followed by a recovery notice. alert_due records an alert in the room's
 * AlertState whether or not it can be shown. follow_alerts later reads that state and settles
 * recovery first, then a held alert, then a repeat, handling at most one of them per call.
 */
#include "monitor/alerts/alert_policy.hpp"

#include <array>
#include <cmath>
#include <variant>

#include "monitor/alerts/alert_mute.hpp"
#include "monitor/alerts/alert_text.hpp"
#include "monitor/base/time_scale.hpp"
#include "monitor/startup/demo.hpp"
#include "platform/system.hpp"

namespace tolvek {

namespace {

// The index is the rank used in comparisons. A level above levels[i] gets entry i + 1, so there
// must be one more band than limits.
constexpr std::array<std::string_view, 5> kBands{"green", "greenyellow", "yellow", "orange", "red"};

// 0 for green up to 4 for red; -1 for grey, which is no band.
int rank_of(std::string_view band) {
  for (std::size_t i = 0; i < kBands.size(); ++i) {
    if (kBands[i] == band) return static_cast<int>(i);
  }
  return -1;
}

// NaN and infinities are no readings: the level is not known to be back to
// normal, nor still high.
bool is_reading(const RecordNumber& c) {
  // A number not stored as a double can't be NaN or infinite, so a null pointer here counts as a
  // reading.
  const double* real = std::get_if<double>(&c);
  return !real || std::isfinite(*real);
}

std::string recovery_message(const RecordNumber& c, std::string_view room) {
  std::string message = "CO2 level ";
  if (!room.empty()) {
    message += "in ";
    message += room;
    message += ' ';
  }
  return message + "is back to " + plain_number_text(c) + "ppm \nYou can close the windows";
}

void show_alert(platform::Icon& icon, std::string_view band, const RecordNumber& c,
                std::string_view room, bool withdrawn) {
  if (!withdrawn) icon.withdraw_notification();
  std::string message = alert_message(c, room);
  std::string title = notification_title(alert_title(band));
  const auto options = settings.load();
  std::optional<platform::NotificationAction> action;
  if (options->alerts.snooze) action = mute_action();
  if (options->alerts.urgent == UrgentAlerts::red && band == "red") {
    icon.show_critical_notification(std::move(message), std::move(title), std::move(action));
  } else if (action) {
    icon.show_notification_with_action(std::move(message), std::move(title), std::move(*action));
  } else {
    icon.show_notification(std::move(message), std::move(title));
  }
}

}  // namespace

void reset_alerts(AlertState& alerts, SnoozeSeen& snooze_seen) {
  alerts = AlertState{};
  clear_mute(snooze_seen);
}

std::string_view band_for(const RecordNumber& c, std::string_view shown,
                          const AlertSettings& alerts) {
  int own = 0;
  for (int i = static_cast<int>(alerts.levels.size()) - 1; i >= 0; --i) {
    if (number_less(RecordNumber{alerts.levels[i]}, c)) {
      own = i + 1;
      break;
    }
  }
  // Grey or an empty band ranks -1, which is never above `own`, so hysteresis plays no part then.
  const int current = rank_of(shown);
  if (current > own) {
    // Falling: stay until the level is clearly below the band.
    const std::int64_t lower = alerts.levels[current - 1];
    // With yellow shown, levels[1] at 1000 and a hysteresis of 100, a level of 950 stays yellow as
    // 900 is less than 950; at 900 it drops to its own band.
    if (number_less(RecordNumber{lower - alerts.hysteresis}, c)) return kBands[current];
  }
  return kBands[own];
}

bool in_quiet_hours(const std::optional<QuietHours>& quiet, const platform::LocalTime& now) {
  if (!quiet) return false;
  const int minute = platform::minute_of_day(now);
  // For 22:00 to 07:00 (1320 to 420) this test is skipped: 23:00 is quiet as 1380 >= 1320, while
  // 07:00 is not. Equal start and end also skip it, and then every minute is quiet.
  if (quiet->start < quiet->end) return quiet->start <= minute && minute < quiet->end;
  // Spanning midnight.
  return minute >= quiet->start || minute < quiet->end;
}

bool alerts_may_show() {
  return !in_quiet_hours(settings.load()->alerts.quiet, platform::local_time()) && !alerts_muted();
}

void alert_due(Room& room, std::string_view band, const RecordNumber& c, std::string_view name,
               bool withdrawn) {
  AlertState& state = room.alerts;
  state.last_alert = band;
  // Set even when the alert ends up held, so the repeat interval counts from when it fell due.
  state.last_due = platform::monotonic_seconds();
  state.recovery_due = true;
  // In the quiet hours an alert already shown stays.
  const bool quiet = in_quiet_hours(settings.load()->alerts.quiet, platform::local_time());
  if (!quiet && unless_muted([&] { show_alert(*room.icon, band, c, name, withdrawn); })) {
    state.held.clear();
  } else {
    state.held = band;
  }
}

void follow_alerts(Room& room, std::string_view band, const RecordNumber& c,
                   std::string_view name) {
  if (!is_reading(c)) return;
  AlertState& state = room.alerts;
  platform::Icon& icon = *room.icon;
  const auto options = settings.load();
  const AlertSettings& alerts = options->alerts;

  if (state.recovery_due && !number_less(RecordNumber{alerts.recovery_level}, c)) {
    // Back to normal: told once, and never later when it could not be told.
    state.recovery_due = false;
    state.held.clear();
    if (!alerts.recovery) return;
    icon.withdraw_notification();
    if (!in_quiet_hours(alerts.quiet, platform::local_time())) {
      unless_muted([&] {
        icon.show_notification(recovery_message(c, name), notification_title(kRecoveryTitle));
      });
    }
    return;
  }

  if (!state.held.empty()) {
    if (!alerts_may_show()) return;
    // The hold is over: the band the level is in now alerts, if it still
    // would have.
    state.held.clear();
    // Clearing `held` first matters: alert_due fills it again if a mute has begun meanwhile.
    if (rank_of(band) > 0) alert_due(room, band, c, name);
    return;
  }

  // The interval is in minutes: a repeat of 30 waits 1800 seconds at time scale 1. A level that
  // has dropped below the last alert's band is not repeated.
  if (alerts.repeat > 0 && !state.last_alert.empty() &&
      rank_of(band) >= rank_of(state.last_alert) &&
      platform::monotonic_seconds() - state.last_due >=
          static_cast<double>(alerts.repeat) * 60 / kTimeScale) {
    // Passes a copy because alert_due assigns last_alert from the band it is given.
    alert_due(room, std::string(state.last_alert), c, name);
  }
}

}  // namespace tolvek
