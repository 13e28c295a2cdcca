#pragma once

#include <optional>
#include <string_view>

#include "devicedata/device_table.hpp"

namespace tolvek {

// The values of a summary line as numbers, each exactly the number its text
// reads back as (a whole percent, humidity rounded to one decimal, and so
// on), worked out without making the texts. A field the summary can't show
// as a finite number (a Dorvit's unmeasured ones, a NaN) is empty.
struct SensorNumbers {
  bool dorvit = false;
  std::optional<double> rssi;
  std::optional<double> battery;
  std::optional<double> humidity;
  std::optional<double> temperature;
  std::optional<double> pressure;
  std::optional<double> co2;
};

// The numbers of `key`'s record; std::nullopt exactly where
// get_sensorsummary() gives none.
std::optional<SensorNumbers> get_sensornumbers(const DeviceTable& table, std::string_view key);

}  // namespace tolvek
