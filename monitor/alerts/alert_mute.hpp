#pragma once

#include <functional>
#include <optional>

#include "platform/tray.hpp"

namespace tolvek {

// The snooze: alerts muted for an hour from the menu or from an alert's
// button. Set on the event thread, read by the monitor and the menu builder.

// Whether snooze was on in the last cycle; none before the first. Kept by
// the monitor thread.
using SnoozeSeen = std::optional<bool>;

// Mutes alerts for an hour from now, withdraws the alerts shown and rebuilds
// the menus, on `icon` and every room icon.
void mute_alerts(platform::Icon& icon);
// Ends the mute now and rebuilds the menus.
void unmute_alerts(platform::Icon& icon);

// True while a mute runs (and snooze is on).
bool alerts_muted();

// Calls `show` unless alerts are muted, as one step with respect to
// mute_alerts: a mute chosen meanwhile then always withdraws what `show`
// put up. True when `show` was called.
bool unless_muted(const std::function<void()>& show);

// Once per monitor cycle: a mute whose hour is up ends, and so does one
// when snooze is turned off; the menu is rebuilt when its snooze item
// changes thereby or comes or goes with the setting.
void follow_snooze(SnoozeSeen& snooze_seen, platform::Icon& icon);

// The snooze item of the main menu; none while snooze is off.
std::optional<platform::MenuItem> snooze_menu_item();

// The button an alert carries while snooze is on.
platform::NotificationAction mute_action();

// No mute, no snooze seen: the start values.
void clear_mute(SnoozeSeen& snooze_seen);

}  // namespace tolvek
