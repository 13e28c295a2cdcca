#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devicedata/device_table.hpp"

namespace tolvek {

// Battery millivolts to a percentage from 0 to 100.
double calc_batt_percent(double batt_mv);

// The values of a summary line as its texts show them; the fields after
// `rssi` and before `co2` are empty for a Dorvit, which measures none of them.
// A sensor from the MQTT broker has no RSSI, and only the fields it sends.
struct SensorSummary {
  bool dorvit = false;
  bool from_broker = false;
  std::string rssi;         // whole dBm, the median of the RSSI window
  std::string battery;      // whole percent
  std::string humidity;     // percent, one decimal
  std::string temperature;  // degrees Celsius, two decimals
  std::string pressure;     // mbar, two decimals
  std::string co2;          // whole ppm
};

// The summary of `key`'s record, or std::nullopt as for get_sensorstring.
std::optional<SensorSummary> get_sensorsummary(const DeviceTable& table, std::string_view key);

// The one-line summary of the device stored under `key`, or std::nullopt
// when the key is missing or its record can't be read. A sensor the user
// named is introduced by `name` instead of its kind and key; one from the
// broker by `name`, else the name it announced, else its key, followed by
// only what it measures.
std::optional<std::string> get_sensorstring(const DeviceTable& table, std::string_view key,
                                            std::string_view name = {});
// Same, over the current `dict_devices`.
std::optional<std::string> get_sensorstring(std::string_view key);

}  // namespace tolvek
