#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devicedata/device_table.hpp"

namespace tolvek {

// Battery millivolts to a percentage from 0 to 100.
double calc_batt_percent(double batt_mv);

// The one-line summary of the device stored under `key`, or std::nullopt
// when the key is missing or its record can't be read.
std::optional<std::string> get_sensorstring(const DeviceTable& table, std::string_view key);
// Same, over the current `dict_devices`.
std::optional<std::string> get_sensorstring(std::string_view key);

}  // namespace tolvek
