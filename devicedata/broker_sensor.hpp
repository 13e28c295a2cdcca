#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvek {

// What one sensor on the MQTT broker last said, in the units the program
// keeps: ppm, °C, % relative humidity, hPa (the same as mbar) and battery %.
// A field it doesn't send, or sent as something other than a finite number
// in its range, is std::nullopt.
struct BrokerReading {
  std::optional<double> co2;
  std::optional<double> temperature;
  std::optional<double> humidity;
  std::optional<double> pressure;
  std::optional<double> battery;

  bool operator==(const BrokerReading&) const = default;
};

// One sensor from the broker as the monitor takes it each cycle.
struct BrokerSensor {
  // The [Sensor KEY] section's KEY, or the unique_id a publisher announced.
  std::string key;
  // The device's name from its announcement; empty when it has none. A
  // section's `name` comes first.
  std::string name;
  BrokerReading reading;
  // platform::monotonic_seconds() when a field of `reading` last arrived.
  double heard_at = 0;

  bool operator==(const BrokerSensor&) const = default;
};

// The sensors from the broker: those of the sections in their order, then
// the announced ones in the order first heard. Replaced whole, and only
// when a reading changes.
using BrokerSensors = std::vector<BrokerSensor>;

}  // namespace tolvek
