#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/log_line.hpp"
#include "platform/mqtt_link.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// A sensor as it is published.
struct PublishedSensor {
  std::string key;
  bool dorvit = false;  // measures CO2 and signal strength only
  double heard = 0;     // monotonic seconds when its readings could last be read

  bool operator==(const PublishedSensor&) const = default;
};

// The state message of one reading: a JSON object with the fields the
// reading has as finite numbers (co2, temperature, humidity, pressure,
// battery, rssi, as the log writes them), the icon's `band` name and the
// local time with its offset.
std::string state_payload(const LogLine& reading, std::string_view band);

// Home Assistant's discovery configs of one sensor, one per field it
// measures, for a sensor whose topic key is `id`, shown as `name` (the key
// where empty). Nothing in them names the computer, so every computer that
// publishes the sensor sends the same configs.
std::vector<platform::MqttMessage> discovery_configs(const MqttSettings& mqtt,
                                                     const PublishedSensor& sensor,
                                                     std::string_view id, std::string_view name);

// Home Assistant's discovery config of a computer's status: a connectivity
// binary_sensor of the device "Tolvek Tray on HOST", for the computer whose
// topic name is `name`.
platform::MqttMessage status_config(const MqttSettings& mqtt, std::string_view name,
                                    std::string_view host);

// The list of published sensor ids: a JSON array of strings.
std::string sensor_list_payload(const std::vector<std::string>& ids);

// Seconds after its last state that Home Assistant shows a sensor as
// unavailable: a little over the 300 s after which the icon turns grey, so
// a sensor out of range or a scanner that stopped is not shown (and acted
// on) at its old value.
inline constexpr int kExpireAfter = 330;

}  // namespace tolvek
