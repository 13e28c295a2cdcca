#include "devicedata/broker_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tolvek {

namespace {

constexpr std::size_t kBatteryAt = kRecordLength - 6;
constexpr std::size_t kHumidityAt = kRecordLength - 4;
constexpr std::size_t kTemperatureAt = kRecordLength - 3;
constexpr std::size_t kPressureAt = kRecordLength - 2;
constexpr std::size_t kCo2At = kRecordLength - 1;

// Millivolts that calc_batt_percent() turns back into `percent`, exactly
// for whole percents.
double battery_millivolts(double percent) {
  return 3000 + std::clamp(percent, 0.0, 100.0) * 15;
}

// A whole value is stored as a whole number, as the scanner stores its
// readings: texts made from it (an alert's "1500ppm") then read the same.
void put_number(DeviceRecord& record, std::size_t at, double value) {
  if (!std::isfinite(value)) return;
  if (value == std::trunc(value) && std::fabs(value) < 0x1p53) {
    record[at] = static_cast<std::int64_t>(value);
  } else {
    record[at] = value;
  }
}

void put(DeviceRecord& record, std::size_t at, const std::optional<double>& value, double scale) {
  if (value) put_number(record, at, *value * scale);
}

}  // namespace

bool broker_sensor_current(const BrokerSensor& sensor, double now, double max_age) {
  const auto& co2 = sensor.reading.co2;
  return co2 && std::isfinite(*co2) && now - sensor.heard_at <= max_age;
}

DeviceRecord broker_record(const BrokerReading& reading) {
  DeviceRecord record(kRecordLength, NotANumber{});
  if (reading.battery && std::isfinite(*reading.battery))
    put_number(record, kBatteryAt, battery_millivolts(*reading.battery));
  put(record, kHumidityAt, reading.humidity, 100);
  put(record, kTemperatureAt, reading.temperature, 100);
  put(record, kPressureAt, reading.pressure, 10000);
  put(record, kCo2At, reading.co2, 1);
  return record;
}

DeviceTable merge_broker_sensors(const DeviceTable& file_table, const BrokerSensors& sensors,
                                 double now, double max_age) {
  DeviceTable table = file_table;
  for (const BrokerSensor& sensor : sensors) {
    // An empty key is no sensor: it stands for "none selected".
    if (sensor.key.empty() || !broker_sensor_current(sensor, now, max_age)) continue;
    table.add_from_broker(sensor.key, sensor.name, broker_record(sensor.reading));
  }
  return table;
}

}  // namespace tolvek
