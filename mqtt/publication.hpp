#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devicedata/broker_sensor.hpp"
#include "mqtt/sensor_messages.hpp"
#include "platform/mqtt_link.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// At most this many sensors are published.
inline constexpr std::size_t kMaxPublished = 64;

// With `all`, a sensor not heard for this many seconds leaves the set (the
// scanner also hears the neighbours', who move away), so a new one can
// take its place.
inline constexpr double kForgetAfter = 24 * 60 * 60;

// Whether this computer publishes at all. With `publish = off` it only
// reads from the broker: published_sensors() and retained_messages() give
// nothing, and the link, handed `publish = false`, clears what this
// computer published before (sensor_topics() names a sensor's topics).
bool publishes(const MqttSettings& mqtt);

// Sensors read from the broker are never published back: they are another
// publisher's already. Those of [Sensor KEY] sections with `mqtt` are known
// from the settings; the others, announced through discovery, are appended
// by the monitor to the device table after the data file's entries and are
// handed over as their keys: broker_keys() of the sensors the monitor took
// from the broker this cycle.
using BrokerKeys = std::set<std::string, std::less<>>;
BrokerKeys broker_keys(const BrokerSensors& sensors);

// True when `key` is a sensor from the broker: a section's with `mqtt`, or
// one of `announced`.
bool from_broker(const Settings& settings, const BrokerKeys& announced, std::string_view key);

// The keys that `named` wants, in order: those of the [Sensor KEY]
// sections without `mqtt`, or the `selected` sensor (the favourite) where
// there is none, whatever the icon follows, so that `worst` moving from one
// sensor to another doesn't replace one device by another; never a sensor
// from the broker.
std::vector<std::string_view> named_keys(const Settings& settings, std::string_view selected,
                                         const BrokerKeys& announced = {});

// The sensors to publish, in order. `readable`: the sensors of the table
// now whose readings can be read, in the table's order, heard at `now`
// (monotonic seconds); `before`: the last result. A sensor once published
// keeps its place (and its last kind) while it is still wanted, so one scan
// that misses it doesn't take it off the dashboard: expire_after shows it
// as unavailable instead.
// Wanted with `named`: named_keys(); with `all`: every sensor heard within
// kForgetAfter. Never a sensor from the broker (from_broker() with
// `announced`), and nothing at all unless publishes().
std::vector<PublishedSensor> published_sensors(const Settings& settings, std::string_view selected,
                                               const std::vector<PublishedSensor>& readable,
                                               const std::vector<PublishedSensor>& before,
                                               double now, const BrokerKeys& announced = {});

// With `all`: how many sensors not in `before` published_sensors() can take
// now, when `readable` holds those of `before` that can be read: the places
// left by the ones that stay. Reading more newcomers than that is wasted.
std::size_t room_for_newcomers(const std::vector<PublishedSensor>& before,
                               const std::vector<PublishedSensor>& readable, double now);

// A published sensor and its latest state message (empty: none yet).
struct SensorPublication {
  PublishedSensor sensor;
  std::string state;
};

// The computer that publishes: its topic name (the same at every start)
// and its host name, as Home Assistant shows it.
struct PublishingComputer {
  std::string name;
  std::string host;
};

// The discovery configs built for the last handover, by sensor: most
// handovers bring new states only, and building every sensor's configs
// again would cost more than all the rest.
class DiscoveryCache {
 public:
  // The configs of `sensor`, built only when what they are made of changed.
  const std::vector<platform::MqttMessage>& configs(const MqttSettings& mqtt,
                                                    const PublishedSensor& sensor,
                                                    std::string_view id, std::string_view name);
  // Forgets the sensors not asked about since the last call.
  void keep_asked();

 private:
  struct Entry {
    std::string prefix, topic, key, id, name;
    bool dorvit = false;
    bool asked = false;
    std::vector<platform::MqttMessage> configs;
  };
  std::vector<Entry> entries_;
};

// Everything the broker should hold from this computer, in the order to
// send it after a connect: its status "online", its status config (with
// discovery on) and the list of its sensors' ids, then each sensor's
// discovery configs (with discovery on), then each sensor's latest state.
// With `cache`, the configs of sensors that didn't change are taken from it.
// Unless publishes(): nothing.
std::vector<platform::MqttMessage> retained_messages(const Settings& settings,
                                                     const PublishingComputer& computer,
                                                     const std::vector<SensorPublication>& sensors,
                                                     DiscoveryCache* cache = nullptr);

// Every topic a sensor of topic key `id` may have been published at, in
// any of its kinds, with discovery on or off: its state and each field's
// discovery config. What a link that only reads clears of a sensor this
// computer published before.
std::vector<std::string> sensor_topics(const MqttSettings& mqtt, std::string_view id);

// The topics of `before` that `now` no longer holds: a sensor left the set
// or changed kind, discovery was turned off, a prefix changed. They are
// cleared with empty retained messages, so Home Assistant forgets them.
std::vector<platform::MqttClear> cleared_topics(const std::vector<platform::MqttMessage>& before,
                                                const std::vector<platform::MqttMessage>& now);
// The same, with `before` kept as its topics alone (topics_of()): the
// payloads of hundreds of discovery configs need no second copy.
std::vector<platform::MqttClear> cleared_topics(const std::vector<platform::MqttClear>& before,
                                                const std::vector<platform::MqttMessage>& now);
// The topics of `messages` with their sensors, for cleared_topics().
std::vector<platform::MqttClear> topics_of(const std::vector<platform::MqttMessage>& messages);
// `kept` (topics_of() of an earlier handover) names the topics of `messages`
// in their order: most handovers bring new payloads only.
bool same_topics(const std::vector<platform::MqttClear>& kept,
                 const std::vector<platform::MqttMessage>& messages);

}  // namespace tolvek
