#include "monitor/alerts/alert_mute.hpp"

#include <cstdint>
#include <mutex>
#include <string>

#include "monitor/base/time_scale.hpp"
#include "monitor/rooms/room.hpp"
#include "platform/local_time.hpp"
#include "platform/system.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

// On the monitor's clock, which test builds may run faster.
constexpr double kMuteSeconds = 60 * 60 / kTimeScale;

// Guards the two values below, and each alert shown against a mute chosen
// at the same moment.
std::mutex mute_mutex;
// Monotonic time the mute ends; none while not muted.
std::optional<double> mute_until;
// The same moment on the local clock, for the menu's "until HH:MM".
platform::LocalTime mute_until_local;

// Every icon's menu has the snooze item.
void rebuild_menus(platform::Icon& icon) {
  for_each_shown_icon(icon, [](platform::Icon& i) { i.rebuild_menu(); });
}

bool snooze_on() {
  return settings.load()->alerts.snooze;
}

std::string two_digits(unsigned n) {
  return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
}

}  // namespace

void mute_alerts(platform::Icon& icon) {
  {
    std::lock_guard lock(mute_mutex);
    mute_until = platform::monotonic_seconds() + kMuteSeconds;
    mute_until_local = platform::local_time();
    mute_until_local.utc_seconds += static_cast<std::int64_t>(kMuteSeconds);
    for_each_shown_icon(icon, [](platform::Icon& i) { i.withdraw_notification(); });
  }
  rebuild_menus(icon);
}

void unmute_alerts(platform::Icon& icon) {
  {
    std::lock_guard lock(mute_mutex);
    mute_until.reset();
  }
  rebuild_menus(icon);
}

bool alerts_muted() {
  if (!snooze_on()) return false;
  std::lock_guard lock(mute_mutex);
  return mute_until && platform::monotonic_seconds() < *mute_until;
}

bool unless_muted(const std::function<void()>& show) {
  const bool snooze = snooze_on();
  std::lock_guard lock(mute_mutex);
  if (snooze && mute_until && platform::monotonic_seconds() < *mute_until) return false;
  show();
  return true;
}

void follow_snooze(SnoozeSeen& snooze_seen, platform::Icon& icon) {
  const bool snooze = snooze_on();
  bool ended = false;
  {
    std::lock_guard lock(mute_mutex);
    if (mute_until && (!snooze || platform::monotonic_seconds() >= *mute_until)) {
      mute_until.reset();
      ended = true;
    }
  }
  // The menu was built with the settings of its time; the first cycle only
  // takes note.
  const bool switched = snooze_seen && *snooze_seen != snooze;
  snooze_seen = snooze;
  if ((ended && snooze) || switched) rebuild_menus(icon);
}

std::optional<platform::MenuItem> snooze_menu_item() {
  if (!snooze_on()) return std::nullopt;
  std::optional<platform::LocalTime> until;
  {
    std::lock_guard lock(mute_mutex);
    if (mute_until && platform::monotonic_seconds() < *mute_until) until = mute_until_local;
  }
  platform::MenuItem item;
  if (until) {
    const platform::CivilTime end = platform::civil_time(*until);
    item.label =
        "Alerts muted until " + two_digits(end.hour) + ":" + two_digits(end.minute) + " (unmute)";
    item.action = [](platform::Icon& icon, const platform::MenuItem&) { unmute_alerts(icon); };
  } else {
    item.label = "Mute alerts for 1 hour";
    item.action = [](platform::Icon& icon, const platform::MenuItem&) { mute_alerts(icon); };
  }
  return item;
}

platform::NotificationAction mute_action() {
  return {"mute", "Mute for 1 hour", [](platform::Icon& icon) { mute_alerts(icon); }};
}

void clear_mute(SnoozeSeen& snooze_seen) {
  std::lock_guard lock(mute_mutex);
  mute_until.reset();
  mute_until_local = {};
  snooze_seen.reset();
}

}  // namespace tolvek
