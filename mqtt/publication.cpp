/*
 * Decides which sensors are published over MQTT, builds the retained messages for them and works
 * out which topics to clear afterwards. published_sensors picks from the sensors readable now and
 * those published before, leaving out the ones that came from the broker. retained_messages turns
 * the chosen ones into status, list, discovery and state messages, reusing configs from a
 * DiscoveryCache when given one. Comparing an earlier result with a new one through cleared_topics
 * gives the topics no longer in use.
 */
#include "mqtt/publication.hpp"

#include <algorithm>
#include <optional>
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

// The sensor of `key` as read now (heard at `now`), else as published
// before; std::nullopt when neither knows it.
std::optional<PublishedSensor> known(std::string_view key,
                                     const std::vector<PublishedSensor>& readable,
                                     const std::vector<PublishedSensor>& before, double now) {
  // The copy is stamped with `now`, so a readable sensor doesn't count as forgotten in
  // published_sensors; an earlier one keeps the time it was last heard.
  if (const auto* read = find_key(readable, key)) {
    PublishedSensor sensor = *read;
    sensor.heard = now;
    return sensor;
  }
  if (const auto* earlier = find_key(before, key)) return *earlier;
  return std::nullopt;
}

}  // namespace

bool publishes(const MqttSettings& mqtt) {
  return mqtt.enabled() && mqtt.publish;
}

BrokerKeys broker_keys(const BrokerSensors& sensors) {
  BrokerKeys keys;
  for (const auto& sensor : sensors) keys.insert(sensor.key);
  return keys;
}

// A section read from the broker counts by its settings alone, even when `announced` doesn't hold
// its key. published_sensors relies on this to keep a broker's sensor from being sent back to it.
bool from_broker(const Settings& settings, const BrokerKeys& announced, std::string_view key) {
  if (announced.contains(key)) return true;
  return std::ranges::any_of(settings.sensors, [key](const SensorSection& section) {
    return section.from_broker() && section.key == key;
  });
}

std::vector<std::string_view> named_keys(const Settings& settings, std::string_view selected,
                                         const BrokerKeys& announced) {
  std::vector<std::string_view> keys;
  for (const auto& section : settings.sensors) {
    if (!section.from_broker()) keys.push_back(section.key);
  }
  // The selected sensor steps in only when no section names one that isn't from the broker. The
  // result holds views into `settings` and `selected`, which must outlive it.
  if (keys.empty() && !selected.empty() && !from_broker(settings, announced, selected))
    keys.push_back(selected);
  return keys;
}

std::vector<PublishedSensor> published_sensors(const Settings& settings, std::string_view selected,
                                               const std::vector<PublishedSensor>& readable,
                                               const std::vector<PublishedSensor>& before,
                                               double now, const BrokerKeys& announced) {
  std::vector<PublishedSensor> out;
  if (!publishes(settings.mqtt)) return out;
  const bool all = settings.mqtt.sensors == PublishedSensors::all;
  // Adds a sensor at most once and up to kMaxPublished. Age matters only when all sensors are
  // published; a named one stays however long ago it was heard.
  const auto add = [&](std::string_view key) {
    if (out.size() >= kMaxPublished || find_key(out, key)) return;
    if (from_broker(settings, announced, key)) return;
    auto sensor = known(key, readable, before, now);
    if (!sensor) return;
    if (all && now - sensor->heard > kForgetAfter) return;
    out.push_back(std::move(*sensor));
  };
  if (all) {
    // Those published before go first: they keep their order and places, and newcomers get only
    // what is left up to kMaxPublished.
    for (const auto& s : before) add(s.key);
    for (const auto& s : readable) add(s.key);
  } else {
    for (const auto key : named_keys(settings, selected, announced)) add(key);
  }
  return out;
}

const std::vector<platform::MqttMessage>& DiscoveryCache::configs(const MqttSettings& mqtt,
                                                                  const PublishedSensor& sensor,
                                                                  std::string_view id,
                                                                  std::string_view name) {
  // Compares what the configs are made from. A new input to them has to be added here and to
  // Entry, or old configs would be handed out.
  const auto same = [&](const Entry& e) {
    return e.key == sensor.key && e.dorvit == sensor.dorvit && e.id == id && e.name == name &&
           e.prefix == mqtt.discovery_prefix && e.topic == mqtt.topic;
  };
  auto found = std::find_if(entries_.begin(), entries_.end(), same);
  if (found == entries_.end()) {
    // A sensor changed: its entry goes, so the cache holds at most one per
    // sensor asked about.
    std::erase_if(entries_, [&](const Entry& e) { return e.key == sensor.key; });
    found =
        entries_.insert(entries_.end(), Entry{mqtt.discovery_prefix, mqtt.topic, sensor.key,
                                              std::string(id), std::string(name), sensor.dorvit,
                                              false, discovery_configs(mqtt, sensor, id, name)});
  }
  // Spares the entry at the next keep_asked. The reference returned is into the cache, so use it
  // before the next call, as retained_messages does by copying at once.
  found->asked = true;
  return found->configs;
}

void DiscoveryCache::keep_asked() {
  // An entry not asked for since the last call goes; the rest are unmarked and have to be asked
  // for again to stay.
  std::erase_if(entries_, [](const Entry& e) { return !e.asked; });
  for (auto& e : entries_) e.asked = false;
}

std::size_t room_for_newcomers(const std::vector<PublishedSensor>& before,
                               const std::vector<PublishedSensor>& readable, double now) {
  std::size_t staying = 0;
  for (const auto& s : before) {
    if (find_key(readable, s.key) || now - s.heard <= kForgetAfter) ++staying;
  }
  // The min keeps the unsigned subtraction from wrapping when more stay than there are places.
  return kMaxPublished - std::min(staying, kMaxPublished);
}

std::vector<platform::MqttMessage> retained_messages(const Settings& settings,
                                                     const PublishingComputer& computer,
                                                     const std::vector<SensorPublication>& sensors,
                                                     DiscoveryCache* cache) {
  const MqttSettings& mqtt = settings.mqtt;
  if (!publishes(mqtt)) return {};
  std::vector<std::string> keys;
  for (const auto& s : sensors) keys.push_back(s.sensor.key);
  // Made for all the keys together; from here on index i is the same sensor in `sensors`, `keys`
  // and `ids`.
  const std::vector<std::string> ids = sensor_ids(keys);

  std::vector<platform::MqttMessage> out;
  // Six configs at most per sensor, and its state.
  out.reserve(3 + (mqtt.discovery ? 7 : 1) * sensors.size());
  out.push_back({status_topic(mqtt, computer.name), "online"});
  if (mqtt.discovery) out.push_back(status_config(mqtt, computer.name, computer.host));
  out.push_back({sensors_topic(mqtt, computer.name), sensor_list_payload(ids)});
  if (mqtt.discovery) {
    for (std::size_t i = 0; i < sensors.size(); ++i) {
      const std::string_view name = sensor_name(settings, keys[i]);
      if (cache) {
        const auto& configs = cache->configs(mqtt, sensors[i].sensor, ids[i], name);
        out.insert(out.end(), configs.begin(), configs.end());
      } else {
        auto configs = discovery_configs(mqtt, sensors[i].sensor, ids[i], name);
        std::move(configs.begin(), configs.end(), std::back_inserter(out));
      }
    }
  }
  // Comes after the loop over all sensors, as any earlier it would drop configs still in use. With
  // discovery off none was asked for, so the cache empties.
  if (cache) cache->keep_asked();
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    // In MQTT an empty retained payload deletes the topic's message, so a sensor without a state
    // gets none. Its topic is then missing from the result, and cleared_topics reports it if it
    // was there before.
    if (!sensors[i].state.empty())
      out.push_back({state_topic(mqtt, ids[i]), sensors[i].state, ids[i]});
  }
  return out;
}

std::vector<std::string> sensor_topics(const MqttSettings& mqtt, std::string_view id) {
  // A Sensor has every field a Dorvit has, and more.
  std::vector<std::string> out{state_topic(mqtt, id)};
  // The name is left empty, as only the topics are taken.
  for (auto& config : discovery_configs(mqtt, PublishedSensor{std::string(id), false}, id, ""))
    out.push_back(std::move(config.topic));
  return out;
}

namespace {

// `Before` is a message or a kept topic: each has a topic and a sensor.
template <typename Before>
std::vector<platform::MqttClear> cleared(const std::vector<Before>& before,
                                         const std::vector<platform::MqttMessage>& now) {
  // Most handovers hold the same topics as the last, in the same order.
  if (std::equal(before.begin(), before.end(), now.begin(), now.end(),
                 [](const auto& a, const auto& b) { return a.topic == b.topic; })) {
    return {};
  }
  // Views into `now`, which outlives the set. With a, b, c before and a, c now, only b is
  // returned, with its sensor.
  std::set<std::string_view> kept;
  for (const auto& m : now) kept.insert(m.topic);
  std::vector<platform::MqttClear> out;
  for (const auto& m : before) {
    if (!kept.count(m.topic)) out.push_back({m.topic, m.sensor});
  }
  return out;
}

}  // namespace

std::vector<platform::MqttClear> cleared_topics(const std::vector<platform::MqttMessage>& before,
                                                const std::vector<platform::MqttMessage>& now) {
  return cleared(before, now);
}

std::vector<platform::MqttClear> cleared_topics(const std::vector<platform::MqttClear>& before,
                                                const std::vector<platform::MqttMessage>& now) {
  return cleared(before, now);
}

std::vector<platform::MqttClear> topics_of(const std::vector<platform::MqttMessage>& messages) {
  std::vector<platform::MqttClear> out;
  out.reserve(messages.size());
  for (const auto& m : messages) out.push_back({m.topic, m.sensor});
  return out;
}

// Order counts, and so does the sensor, unlike in the quick test in `cleared`.
bool same_topics(const std::vector<platform::MqttClear>& kept,
                 const std::vector<platform::MqttMessage>& messages) {
  return std::equal(
      kept.begin(), kept.end(), messages.begin(), messages.end(),
      [](const auto& k, const auto& m) { return k.topic == m.topic && k.sensor == m.sensor; });
}

}  // namespace tolvek
