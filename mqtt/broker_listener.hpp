#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devicedata/broker_sensor.hpp"
#include "mqtt/announcement.hpp"
#include "mqtt/broker_payload.hpp"
#include "platform/mqtt_link.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// At most this many sensors come from the broker: sections first, then the
// announced ones in the order first heard. The rest are said once and left out.
inline constexpr std::size_t kMaxBrokerSensors = 64;

// A sensor's heard_at is brought forward in the snapshot when its reading
// is unchanged only once it is this much older than the last message, so
// that a steady publisher doesn't replace the snapshot with every message
// yet its reading never looks older than it is by more than this.
inline constexpr double kHeardAtStep = 30;  // seconds

// Reads the sensors on the broker for the monitor: the [Sensor KEY]
// sections with `mqtt = TOPIC`, and with `read_discovery` every CO2 sensor
// announced through Home Assistant's MQTT discovery.
//
// A message at a section's topic replaces the whole reading (a field it
// doesn't carry is absent), but for the fields the section reads from
// topics of their own; a message at such a topic, or at an announced state
// topic, replaces that one field. A payload that can't be read leaves the
// field (or reading) absent, and heard_at as it was.
//
// filters(), heard() and wanted() are called on the link's thread;
// latest() and problems() on any thread.
class BrokerListener : public platform::MqttListener {
 public:
  // The monitor's clock (platform::monotonic_seconds), and who reads
  // discovery configs: replaceable for tests.
  using Clock = std::function<double()>;
  using AnnouncementReader =
      std::function<std::optional<Announcement>(std::string_view prefix, std::string_view topic,
                                                std::string_view payload, std::string& problem)>;

  BrokerListener(const Settings& settings, Clock clock,
                 AnnouncementReader read = read_announcement);

  std::vector<std::string> filters() const override;
  void heard(std::string_view topic, std::string_view payload, bool retained) override;
  std::vector<std::string> wanted() const override;

  // The sensors as last heard; replaced whole when a reading changes. A
  // sensor nothing was heard from yet has no field and heard_at 0.
  std::shared_ptr<const BrokerSensors> latest() const;

  // Lines to say once each (a section's topic that can't be read, a
  // template not understood, sensors beyond kMaxBrokerSensors), taken.
  std::vector<std::string> problems();

 private:
  struct Section {
    std::string key;
    std::string name;
    std::string topic;
    JsonPath co2_path;
    std::map<BrokerField, std::string> field_topics;
    BrokerReading reading;
    double heard_at = 0;
  };
  // One announced entity, by the config topic it was heard at.
  struct Announced {
    Announcement announcement;
    std::string key;  // its unique_id, or the config topic where it has none
    JsonPath path;
    std::optional<double> value;
    double heard_at = 0;
    std::size_t order = 0;  // when it was first heard
  };

  bool own_topic(std::string_view topic) const;
  bool discovery_topic(std::string_view topic) const;
  void heard_announcement(std::string_view topic, std::string_view payload);
  void heard_state(std::string_view topic, std::string_view payload, double now);
  // The announced CO2 sensors that are kept, in the order first heard.
  std::vector<const Announced*> announced_sensors();
  const Announced* announced_field(const Announced& co2, AnnouncedField field) const;
  BrokerSensors current();
  void publish_if_changed();
  void say(std::string line);

  Clock clock_;
  AnnouncementReader read_;
  std::string own_prefix_;
  bool read_discovery_ = false;
  std::string discovery_prefix_;
  std::vector<std::string> filters_;
  std::vector<Section> sections_;
  std::map<std::string, Announced, std::less<>> announced_;  // by config topic
  std::size_t next_order_ = 0;

  mutable std::mutex mutex_;  // guards what follows
  std::shared_ptr<const BrokerSensors> latest_;
  std::vector<std::string> wanted_;
  std::vector<std::string> problems_;
  std::set<std::string, std::less<>> said_;
};

}  // namespace tolvek
