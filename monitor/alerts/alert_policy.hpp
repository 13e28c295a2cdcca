#pragma once

#include <string>
#include <string_view>

#include "devicedata/number_text.hpp"
#include "monitor/alerts/alert_mute.hpp"
#include "monitor/rooms/room.hpp"
#include "platform/local_time.hpp"
#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace tolvek {

inline constexpr const char* kRecoveryTitle = "CO2 level back to normal";

// Nothing held, nothing due, no mute: the start values of the program's
// icon's `alerts` and of the snooze seen.
void reset_alerts(AlertState& alerts, SnoozeSeen& snooze_seen);

// The band ("green" to "red") for level `c` while the icon shows the band
// `shown`: the first upper limit that `c` is above decides, rising at once;
// falling waits until `c` is at or below the shown band's lower limit minus
// the hysteresis, and then goes straight to `c`'s own band.
std::string_view band_for(const RecordNumber& c, std::string_view shown,
                          const AlertSettings& alerts);

// Whether `now` lies in the quiet hours: start included, end excluded.
bool in_quiet_hours(const std::optional<QuietHours>& quiet, const platform::LocalTime& now);

// Whether an alert could be shown now: outside the quiet hours and no mute.
bool alerts_may_show();

// The alert of `band` falls due on `room`'s icon with level `c` in the sensor
// named `name` (empty when it has no name): it replaces the one that icon
// shows (withdrawn first unless the caller already did), or is held back in
// the quiet hours or a mute. Facility failures propagate.
void alert_due(Room& room, std::string_view band, const RecordNumber& c, std::string_view name,
               bool withdrawn = false);

// After the cycle's band is applied to `room`, with the level `c` in `band`
// of the sensor named `name`: the recovery notification, the held-back alert
// once alerts may show again, and the repeat of the last alert, each on the
// room's icon. A NaN or infinite level changes nothing here. Facility
// failures propagate.
void follow_alerts(Room& room, std::string_view band, const RecordNumber& c, std::string_view name);

}  // namespace tolvek
