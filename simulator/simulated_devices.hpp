#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedata/device_table.hpp"

namespace tolvek::simulator {

// Positions of the scanner's 21-number record that the stand-in fills.
inline constexpr std::size_t kSeenCount = 0;    // private: sightings so far
inline constexpr std::size_t kLastSeen = 1;     // private: wall-clock seconds
inline constexpr std::size_t kRssiCursor = 12;  // private: next slot of the RSSI ring
inline constexpr std::size_t kBatteryMv = 15;
inline constexpr std::size_t kHumidity = 17;     // 1/100 %
inline constexpr std::size_t kTemperature = 18;  // 1/100 degree Celsius
inline constexpr std::size_t kPressure = 19;     // 1/10000 mbar
inline constexpr std::size_t kCo2 = 20;          // ppm

// The stand-in scans (and the RSSI ring takes a new sample) this often.
inline constexpr std::int64_t kScanIntervalSeconds = 5;

enum class DeviceKind { sensor, dorvit };

// One simulated device. CO2 follows a sine of the wall clock:
// mid + amplitude * sin(2 pi (t / period + phase)).
struct SimulatedDevice {
  std::string key;
  DeviceKind kind;
  std::int64_t battery_mv;
  std::int64_t rssi_level;  // typical RSSI, dBm
  double co2_mid;
  double co2_amplitude;
  std::int64_t co2_period_seconds;
  double co2_phase;  // fraction of a period
};

// The devices the stand-in reports, in the order it writes them. The first
// one is the sensor worth watching: it passes through every CO2 band, up and
// down, within ten minutes.
const std::vector<SimulatedDevice>& simulated_devices();

// CO2 in ppm of `device` at wall-clock second `t`; smooth and deterministic.
std::int64_t simulated_co2(const SimulatedDevice& device, std::int64_t t);

// The full 21-number record of `device` at wall-clock second `t`.
DeviceRecord simulated_record(const SimulatedDevice& device, std::size_t index, std::int64_t t);

// The whole table as the stand-in writes it at wall-clock second `t`.
DeviceTable simulated_device_table(std::int64_t t);

}  // namespace tolvek::simulator
