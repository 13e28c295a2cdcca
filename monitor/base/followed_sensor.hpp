#pragma once

#include <string_view>

#include "devicedata/device_table.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// The key of the sensor that the icon, tooltip, label, trend and alerts
// follow: the selected one (also with `each`, where the rooms have icons of
// their own), or with `worst` the one with the highest CO2 in
// `table` (the first of equals in the table's order; records whose CO2 is not
// a number don't compete). Empty when there is none. Views `table` or
// `selected`.
std::string_view followed_sensor(const DeviceTable& table, std::string_view selected,
                                 FollowedSensor mode);

}  // namespace tolvek
