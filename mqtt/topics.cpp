#include "mqtt/topics.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "devicedata/byte_digest.hpp"
#include "platform/text_encoding.hpp"

namespace tolvek {

namespace {

// Long enough for any real host name's first label and then some; MQTT
// brokers may refuse very long client ids.
constexpr std::size_t kHostLength = 32;
constexpr std::size_t kHashLength = 8;

}  // namespace

std::string state_topic(const MqttSettings& mqtt, std::string_view id) {
  return mqtt.topic + "/" + std::string(id) + "/state";
}

std::string status_topic(const MqttSettings& mqtt, std::string_view name) {
  return mqtt.topic + "/" + std::string(name) + "/status";
}

std::string sensors_topic(const MqttSettings& mqtt, std::string_view name) {
  return mqtt.topic + "/" + std::string(name) + "/sensors";
}

std::string status_config_topic(const MqttSettings& mqtt, std::string_view name) {
  return mqtt.discovery_prefix + "/binary_sensor/tolvek_" + std::string(name) + "/status/config";
}

std::string config_topic(const MqttSettings& mqtt, std::string_view id, std::string_view field) {
  return mqtt.discovery_prefix + "/sensor/tolvek_" + std::string(id) + "/" + std::string(field) +
         "/config";
}

std::string mqtt_client_id(std::string_view host_name, std::string_view home_hash) {
  std::string host;
  for (const char c : host_name.substr(0, kHostLength))
    host += platform::is_ascii_alnum(c) || c == '-' ? c : '_';
  if (host.empty()) host = "computer";
  return "tolvek-" + host + "-" + std::string(home_hash.substr(0, kHashLength));
}

std::string mqtt_stable_name(std::string_view host_name, std::string_view machine_key,
                             std::string_view home_hash) {
  if (machine_key.empty()) return mqtt_client_id(host_name, home_hash);
  // The key is already the platform's keyed hash of the machine's id: the
  // raw id never reaches the broker.
  const std::string both = std::string(machine_key) + "\n" + std::string(home_hash);
  return mqtt_client_id(host_name, hex_digest(both, kHashLength));
}

std::string mqtt_connection_id(std::string_view stable_name, std::uint32_t random) {
  std::array<char, kHashLength> digits{};
  digits.fill('0');
  // Right-aligned, so leading zeros stay and the length is fixed.
  char buffer[kHashLength];
  const auto end = std::to_chars(buffer, buffer + kHashLength, random, 16).ptr;
  const auto length = static_cast<std::size_t>(end - buffer);
  std::copy(buffer, end, digits.end() - length);
  return std::string(stable_name) + "-" + std::string(digits.data(), digits.size());
}

}  // namespace tolvek
