#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "devicedata/device_table.hpp"

namespace tolvek::bench {

inline std::string device_key(std::int64_t i) {
  char key[18];
  std::snprintf(key, sizeof key, "AA:BB:CC:%02X:%02X:%02X", static_cast<unsigned>(i >> 16) & 0xFF,
                static_cast<unsigned>(i >> 8) & 0xFF, static_cast<unsigned>(i) & 0xFF);
  return key;
}

// A table shaped like the scanner's: 21 whole numbers per device. `round`
// moves the readings, as a later scan would.
inline DeviceTable scanner_table(std::int64_t devices, std::int64_t round = 0) {
  DeviceTable table;
  for (std::int64_t i = 0; i < devices; ++i) {
    DeviceRecord record(kRecordLength, std::int64_t{0});
    for (std::size_t p = kRssiWindowStart; p < lenOfRssiFilter; ++p) {
      record[p] = std::int64_t{-60} - static_cast<std::int64_t>((i + p + round) % 30);
    }
    record[0] = std::int64_t{1734000000} + i + 150 * round;    // a time stamp
    record[15] = std::int64_t{2900} + (i + round) % 400;       // battery, mV
    record[17] = std::int64_t{4550} + round % 7;               // humidity, 1/100 %
    record[18] = std::int64_t{2150} - (i + round) % 100;       // temperature, 1/100 °C
    record[19] = std::int64_t{10132500};                       // pressure, 1/10000 mbar
    record[20] = std::int64_t{400} + (i + 13 * round) % 2000;  // CO2, ppm
    table.set(device_key(i), std::move(record));
  }
  return table;
}

}  // namespace tolvek::bench
