#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mqtt/sensor_messages.hpp"
#include "platform/mqtt_link.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// At most this many sensors are published.
inline constexpr std::size_t kMaxPublished = 64;

// The keys that `named` wants, in order: those of the [Sensor KEY]
// sections, or `followed` where there is none.
std::vector<std::string_view> named_keys(const Settings& settings, std::string_view followed);

// The sensors to publish, in order. `readable`: the sensors of the table
// now whose readings can be read, in the table's order; `before`: the last
// result. A sensor once published keeps its place (and its last kind) while
// it is still wanted, so one scan that misses it doesn't take it off the
// dashboard: expire_after shows it as unavailable instead.
// Wanted with `named`: the keys of the [Sensor KEY] sections, in their
// order, or `followed` where there is none; with `all`: every sensor heard.
std::vector<PublishedSensor> published_sensors(const Settings& settings, std::string_view followed,
                                               const std::vector<PublishedSensor>& readable,
                                               const std::vector<PublishedSensor>& before);

// A published sensor and its latest state message (empty: none yet).
struct SensorPublication {
  PublishedSensor sensor;
  std::string state;
};

// Everything the broker should hold from this computer, in the order to
// send it after a connect: `status` "online", then each sensor's discovery
// configs (with discovery on), then each sensor's latest state.
std::vector<platform::MqttMessage> retained_messages(const Settings& settings,
                                                     std::string_view status,
                                                     const std::vector<SensorPublication>& sensors);

// The topics of `before` that `now` no longer holds: a sensor left the set
// or changed kind, discovery was turned off, a prefix changed. They are
// cleared with empty retained messages, so Home Assistant forgets them.
std::vector<std::string> cleared_topics(const std::vector<platform::MqttMessage>& before,
                                        const std::vector<platform::MqttMessage>& now);

}  // namespace tolvek
