#include "simulator/simulated_devices.hpp"

#include <cmath>
#include <numbers>

namespace tolvek::simulator {

namespace {

// A fixed pseudo-random number for (device, scan step): RSSI jitter that is
// the same every time the same moment is simulated.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Floor division, so that times before 1970 still step evenly.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Position in [0, 1) of `t` within a cycle of `period` seconds, computed in
// whole seconds first so that large wall-clock values keep their precision.
double cycle_fraction(std::int64_t t, std::int64_t period, double phase) {
  const std::int64_t within = t - floor_div(t, period) * period;
  return static_cast<double>(within) / static_cast<double>(period) + phase;
}

double wave(std::int64_t t, std::int64_t period, double phase) {
  return std::sin(2.0 * std::numbers::pi * cycle_fraction(t, period, phase));
}

std::int64_t rssi_sample(std::size_t index, std::int64_t level, std::int64_t step) {
  const std::uint64_t h = mix(static_cast<std::uint64_t>(step) * 31u + index);
  return level + static_cast<std::int64_t>(h % 13) - 6;
}

}  // namespace

const std::vector<SimulatedDevice>& simulated_devices() {
  // Periods differ so the sensors drift in and out of step with each other.
  static const std::vector<SimulatedDevice> devices = {
      {"D4:3F:2A:10:7C:01", DeviceKind::sensor, 4210, -58, 1400.0, 980.0, 540, 0.0},
      {"D4:3F:2A:10:7C:02", DeviceKind::sensor, 3650, -71, 1050.0, 620.0, 780, 0.3},
      {"D4:3F:2A:10:7C:03", DeviceKind::sensor, 3010, -84, 1300.0, 850.0, 1140, 0.6},
      {"E8:61:0B:44:93:A0", DeviceKind::dorvit, 0, -66, 1000.0, 450.0, 660, 0.15},
      {"D4:3F:2A:10:7C:04", DeviceKind::sensor, 3920, -90, 800.0, 380.0, 960, 0.8},
  };
  return devices;
}

std::int64_t simulated_co2(const SimulatedDevice& device, std::int64_t t) {
  return std::llround(device.co2_mid +
                      device.co2_amplitude * wave(t, device.co2_period_seconds, device.co2_phase));
}

DeviceRecord simulated_record(const SimulatedDevice& device, std::size_t index, std::int64_t t) {
  DeviceRecord record(kRecordLength, RecordValue{std::int64_t{0}});
  const std::int64_t step = floor_div(t, kScanIntervalSeconds);

  record[kSeenCount] = step - floor_div(step, 1000000) * 1000000;
  record[kLastSeen] = t;
  // A ring of the last nine samples; slot s holds the newest step with step % 9 == s.
  const std::int64_t window = static_cast<std::int64_t>(lenOfRssiFilter - kRssiWindowStart);
  for (std::int64_t back = 0; back < window; ++back) {
    const std::int64_t sample_step = step - back;
    const std::int64_t slot = sample_step - floor_div(sample_step, window) * window;
    record[kRssiWindowStart + static_cast<std::size_t>(slot)] =
        rssi_sample(index, device.rssi_level, sample_step);
  }
  record[kRssiCursor] = (step + 1) - floor_div(step + 1, window) * window;
  record[kBatteryMv] = device.battery_mv;

  const double phase = static_cast<double>(index) / 7.0;
  if (device.kind == DeviceKind::sensor) {
    record[kHumidity] = std::llround(100.0 * (44.0 + 6.0 * wave(t, 1800, phase)));
    record[kTemperature] = std::llround(100.0 * (21.5 + 1.5 * wave(t, 2400, phase)));
    record[kPressure] = std::llround(10000.0 * (1013.25 + 2.5 * wave(t, 7200, phase)));
  }
  // A Dorvit measures CO2 only: its humidity, temperature and pressure stay 0.
  record[kCo2] = simulated_co2(device, t);
  return record;
}

DeviceTable simulated_device_table(std::int64_t t) {
  DeviceTable table;
  const auto& devices = simulated_devices();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    table.set(devices[i].key, simulated_record(devices[i], i, t));
  }
  return table;
}

}  // namespace tolvek::simulator
