#pragma once

#include <cstdint>

#include "devicedata/device_table.hpp"

namespace tolvek::testing {

// The example Sensor of the summary line (RSSI -71, 99 %, 45.4 %, 22.45 °C,
// 998.25 mbar) at `co2` ppm, in the scanner's 21-position layout.
inline DeviceRecord sensor_record(std::int64_t co2) {
  return {0,   0, 0, -80, -70,  -75, -60,  -90,  -72,     -71, -65,
          -68, 0, 0, 0,   4499, 0,   4537, 2245, 9982500, co2};
}

// A Dorvit (flat battery, no pressure) at RSSI -50 and `co2` ppm.
inline DeviceRecord dorvit_record(std::int64_t co2) {
  DeviceRecord record(21, std::int64_t{0});
  for (std::size_t i = 3; i < 12; ++i) record[i] = std::int64_t{-50};
  record[15] = std::int64_t{3000};
  record[20] = co2;
  return record;
}

}  // namespace tolvek::testing
