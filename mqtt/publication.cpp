#include "mqtt/publication.hpp"

#include <algorithm>
#include <set>

#include "devicedata/sensor_id.hpp"
#include "mqtt/topics.hpp"

namespace tolvek {

namespace {

const PublishedSensor* find_key(const std::vector<PublishedSensor>& sensors, std::string_view key) {
  for (const auto& s : sensors) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

// The sensor of `key` as read now, else as published before; nullptr when
// neither knows it.
const PublishedSensor* known(std::string_view key, const std::vector<PublishedSensor>& readable,
                             const std::vector<PublishedSensor>& before) {
  if (const auto* now = find_key(readable, key)) return now;
  return find_key(before, key);
}

}  // namespace

std::vector<std::string_view> named_keys(const Settings& settings, std::string_view followed) {
  std::vector<std::string_view> keys;
  for (const auto& section : settings.sensors) keys.push_back(section.key);
  if (keys.empty() && !followed.empty()) keys.push_back(followed);
  return keys;
}

std::vector<PublishedSensor> published_sensors(const Settings& settings, std::string_view followed,
                                               const std::vector<PublishedSensor>& readable,
                                               const std::vector<PublishedSensor>& before) {
  std::vector<PublishedSensor> out;
  const auto add = [&](std::string_view key) {
    if (out.size() >= kMaxPublished || find_key(out, key)) return;
    if (const auto* sensor = known(key, readable, before)) out.push_back(*sensor);
  };
  if (settings.mqtt.sensors == PublishedSensors::all) {
    for (const auto& s : before) add(s.key);
    for (const auto& s : readable) add(s.key);
  } else {
    for (const auto key : named_keys(settings, followed)) add(key);
  }
  return out;
}

std::vector<platform::MqttMessage> retained_messages(
    const Settings& settings, std::string_view status,
    const std::vector<SensorPublication>& sensors) {
  const MqttSettings& mqtt = settings.mqtt;
  std::vector<std::string> keys;
  for (const auto& s : sensors) keys.push_back(s.sensor.key);
  const std::vector<std::string> ids = sensor_ids(keys);

  std::vector<platform::MqttMessage> out{{std::string(status), "online"}};
  if (mqtt.discovery) {
    for (std::size_t i = 0; i < sensors.size(); ++i) {
      auto configs =
          discovery_configs(mqtt, sensors[i].sensor, ids[i], sensor_name(settings, keys[i]), status);
      std::move(configs.begin(), configs.end(), std::back_inserter(out));
    }
  }
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    if (!sensors[i].state.empty()) out.push_back({state_topic(mqtt, ids[i]), sensors[i].state});
  }
  return out;
}

std::vector<std::string> cleared_topics(const std::vector<platform::MqttMessage>& before,
                                        const std::vector<platform::MqttMessage>& now) {
  std::set<std::string_view> kept;
  for (const auto& m : now) kept.insert(m.topic);
  std::vector<std::string> out;
  for (const auto& m : before) {
    if (!kept.count(m.topic)) out.push_back(m.topic);
  }
  return out;
}

}  // namespace tolvek
