/*
 * Keeps the newest readings of sensors heard over MQTT, both those named in the settings and those
 * announced by discovery configs. The constructor fixes the sections and the subscription filters;
 * after that, heard routes a message to the announcements or to the stored values, then builds a
 * snapshot and publishes it if it differs enough. The mutex covers what is handed out or logged:
 * the wanted topics, the snapshot and the problem lines. Sections and announced entities are used
 * without it, so calls to heard must not overlap.
 */
#include "mqtt/broker_listener.hpp"

#include <algorithm>

#include "mqtt/value_template.hpp"
#include "platform/text_encoding.hpp"

namespace tolvek {
namespace {

// Announced entities kept at once. CO2 sensors are few, but a home may
// announce hundreds of thermometers: those of a device announcing a CO2
// sensor must be kept even when heard before it, while most never are read.
constexpr std::size_t kMaxAnnouncedCo2 = kMaxBrokerSensors * 4;
// Counted apart from the CO2 entries, so a home full of thermometers can't use up the places of
// CO2 sensors.
constexpr std::size_t kMaxAnnouncedFields = 1024;
// An announcement whose texts together are longer is not kept.
constexpr std::size_t kMaxAnnouncementBytes = 4096;
// Problem lines said at most, so that a broker full of unreadable configs
// can't grow them without end.
constexpr std::size_t kMaxProblems = 256;
// What a problem line quotes of a publisher's text at most.
constexpr std::size_t kMaxQuoted = 80;

// heard_state compares topics for equality, so a topic with + or # would be subscribed to without
// matching any message.
bool has_wildcard(std::string_view topic) {
  return topic.find_first_of("+#") != std::string_view::npos;
}

// At most kMaxQuoted bytes of `text`, cut between characters.
std::string clipped(std::string_view text) {
  if (text.size() <= kMaxQuoted) return std::string(text);
  // A two-byte character at bytes 79 and 80 would be split at 80: byte 80 is a continuation byte,
  // so the cut moves back to 79 and the character is dropped whole.
  std::size_t cut = kMaxQuoted;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::string in_quotes(std::string_view text) {
  return "\"" + clipped(text) + "\"";
}

BrokerField broker_field(AnnouncedField field) {
  switch (field) {
    case AnnouncedField::co2:
      return BrokerField::co2;
    case AnnouncedField::temperature:
      return BrokerField::temperature;
    case AnnouncedField::humidity:
      return BrokerField::humidity;
    case AnnouncedField::pressure:
      return BrokerField::pressure;
    case AnnouncedField::battery:
      return BrokerField::battery;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // point out a new one.
  return BrokerField::co2;
}

// Tests whether a value is present, not its size: a temperature of 0 counts.
bool has_any(const BrokerReading& reading) {
  return reading.co2 || reading.temperature || reading.humidity || reading.pressure ||
         reading.battery;
}

std::size_t bytes_of(const Announcement& a) {
  return a.unique_id.size() + a.device_id.size() + a.device_name.size() + a.state_topic.size() +
         a.value_template.size() + a.unit.size();
}

// The topic stands in for a missing id, so that entities without one don't share an empty key and
// get dropped as duplicates.
std::string key_of(const Announcement& announcement, std::string_view config_topic) {
  return announcement.unique_id.empty() ? std::string(config_topic) : announcement.unique_id;
}

void add_once(std::vector<std::string>& topics, std::string_view topic) {
  if (std::find(topics.begin(), topics.end(), topic) == topics.end()) topics.emplace_back(topic);
}

// Whether `next` should replace `last`: a reading, a name or the set of
// sensors changed, or a sensor was heard again well after its last
// reading.
bool worth_replacing(const BrokerSensors& last, const BrokerSensors& next) {
  // Sensors are compared by position, so a changed order also counts as a change.
  if (last.size() != next.size()) return true;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (last[i].key != next[i].key || last[i].name != next[i].name ||
        last[i].reading != next[i].reading) {
      return true;
    }
    // `last` is the published snapshot, not the previous message, so small advances add up until
    // they reach kHeardAtStep. A heard_at of 0 means not heard yet, and the first hearing is
    // published at once.
    if (next[i].heard_at > last[i].heard_at &&
        (last[i].heard_at == 0 || next[i].heard_at - last[i].heard_at >= kHeardAtStep)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Sections that can't be read are left out with a problem line, and the rest give their topics to
// filters_. That list is complete when the constructor ends and doesn't change afterwards.
BrokerListener::BrokerListener(const Settings& settings, Clock clock, AnnouncementReader read)
    : clock_(std::move(clock)),
      read_(std::move(read)),
      own_prefix_(settings.mqtt.topic),
      read_discovery_(settings.mqtt.read_discovery),
      discovery_prefix_(settings.mqtt.discovery_prefix) {
  // Why a topic can't be read; empty when it can.
  const auto fault = [this](std::string_view topic) -> std::string {
    if (has_wildcard(topic)) return "has + or #: name one topic";
    if (own_topic(topic)) return "is under " + own_prefix_ + "/, where Tolvek Tray publishes";
    return {};
  };
  for (const SensorSection& section : settings.sensors) {
    if (!section.from_broker()) continue;
    // Counts sections kept so far, so one that was refused takes no place.
    if (sections_.size() == kMaxBrokerSensors) {
      say("More than " + std::to_string(kMaxBrokerSensors) +
          " sensors from the MQTT broker: the rest are left out");
      break;
    }
    if (const std::string why = fault(section.mqtt); !why.empty()) {
      say("[Sensor " + section.key + "]: mqtt = " + section.mqtt + " " + why +
          "; the sensor is left out");
      continue;
    }
    Section kept{section.key, section.name, section.mqtt, {}, {}, {}, 0};
    if (!section.mqtt_co2_path.empty()) {
      const auto path = parse_dotted_path(section.mqtt_co2_path);
      if (!path) {
        say("[Sensor " + section.key + "]: mqtt_co2_path = " + section.mqtt_co2_path +
            " is not a dotted path like air.co2: the sensor is left out");
        continue;
      }
      kept.co2_path = *path;
    }
    const std::pair<BrokerField, const std::string*> field_topics[] = {
        {BrokerField::temperature, &section.mqtt_temperature_topic},
        {BrokerField::humidity, &section.mqtt_humidity_topic},
        {BrokerField::pressure, &section.mqtt_pressure_topic},
        {BrokerField::battery, &section.mqtt_battery_topic},
    };
    for (const auto& [field, topic] : field_topics) {
      if (topic->empty()) continue;
      // A bad field topic costs that field alone, while a bad main topic or CO2 path drops the
      // whole sensor.
      if (const std::string why = fault(*topic); !why.empty()) {
        say("[Sensor " + section.key + "]: " + *topic + " " + why + "; it is not read");
        continue;
      }
      kept.field_topics[field] = *topic;
    }
    // Added after the checks, so a refused section subscribes to nothing.
    add_once(filters_, kept.topic);
    for (const auto& [field, topic] : kept.field_topics) add_once(filters_, topic);
    sections_.push_back(std::move(kept));
  }
  if (read_discovery_) {
    if (discovery_prefix_.empty() || has_wildcard(discovery_prefix_)) {
      say("discovery_prefix = " + discovery_prefix_ +
          " can't be read from: no announced sensor is read");
      // Also makes heard treat topics under this prefix as plain state topics.
      read_discovery_ = false;
    } else {
      // A + stands for exactly one level, so p/sensor/co2/config and p/sensor/node/co2/config need
      // a filter each.
      add_once(filters_, discovery_prefix_ + "/sensor/+/config");
      add_once(filters_, discovery_prefix_ + "/sensor/+/+/config");
    }
  }
  // Comes last because it reads sections_. It gives latest() a snapshot before any message
  // arrives, and publish_if_changed one to compare with.
  latest_ = std::make_shared<const BrokerSensors>(current());
}

// Needs no lock: filters_ is written only in the constructor.
std::vector<std::string> BrokerListener::filters() const {
  return filters_;
}

std::vector<std::string> BrokerListener::wanted() const {
  const std::lock_guard lock(mutex_);
  return wanted_;
}

// The snapshot is const and gets replaced, not edited, so a caller may go on reading it after a
// newer one is published.
std::shared_ptr<const BrokerSensors> BrokerListener::latest() const {
  const std::lock_guard lock(mutex_);
  return latest_;
}

// Hands the lines over and empties the list; said_ still remembers them, so a line handed out once
// isn't said again.
std::vector<std::string> BrokerListener::problems() {
  const std::lock_guard lock(mutex_);
  return std::exchange(problems_, {});
}

// Takes mutex_ itself, so no caller may hold it: the mutex isn't recursive.
void BrokerListener::say(std::string line) {
  // Publishers' ids, topics and templates go into the line: it stays one
  // printable line of UTF-8 whatever they hold.
  const bool utf8 = platform::is_utf8(line);
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // One invalid sequence makes the whole line count as not UTF-8, and then its bytes from 0x80
    // up are all replaced.
    if (byte < 0x20 || byte == 0x7f || (!utf8 && byte >= 0x80)) c = '?';
  }
  const std::lock_guard lock(mutex_);
  // said_ isn't emptied by problems(), so the limit covers the listener's whole life: after 256
  // different lines, new ones are dropped.
  if (said_.size() >= kMaxProblems || said_.count(line) != 0) return;
  said_.insert(line);
  problems_.push_back(std::move(line));
}

// With the prefix home/tray, home/tray and home/tray/x are own topics but home/tray2 is not. A
// shorter topic fails the first comparison, so the index stays in range.
bool BrokerListener::own_topic(std::string_view topic) const {
  if (own_prefix_.empty()) return false;
  return topic.substr(0, own_prefix_.size()) == own_prefix_ &&
         (topic.size() == own_prefix_.size() || topic[own_prefix_.size()] == '/');
}

// DISCOVERY_PREFIX/sensor/+/config or DISCOVERY_PREFIX/sensor/+/+/config
bool BrokerListener::discovery_topic(std::string_view topic) const {
  const std::string head = discovery_prefix_ + "/sensor/";
  constexpr std::string_view tail = "/config";
  // The length test keeps head and tail from sharing a slash: p/sensor/config has 15 bytes, but
  // p/sensor/ and /config need 16.
  if (topic.size() < head.size() + tail.size() || topic.substr(0, head.size()) != head ||
      topic.substr(topic.size() - tail.size()) != tail) {
    return false;
  }
  const std::string_view middle =
      topic.substr(head.size(), topic.size() - head.size() - tail.size());
  return std::count(middle.begin(), middle.end(), '/') <= 1;
}

// Own topics go first, so that what Tolvek Tray publishes isn't read back as a sensor. Publishing
// follows an announcement too, since it can add, remove or rename a sensor without any new value.
void BrokerListener::heard(std::string_view topic, std::string_view payload, bool) {
  if (own_topic(topic)) return;
  if (read_discovery_ && discovery_topic(topic)) {
    heard_announcement(topic, payload);
  } else {
    heard_state(topic, payload, clock_());
  }
  publish_if_changed();
}

// Doesn't stop at the first match: several sections or announced entities may read different
// values from one topic.
void BrokerListener::heard_state(std::string_view topic, std::string_view payload, double now) {
  for (Section& section : sections_) {
    if (topic == section.topic) {
      // The new reading replaces the old one whole, so a field missing from this payload becomes
      // empty instead of keeping a stale value.
      BrokerReading reading = read_broker_payload(payload, section.co2_path);
      // Fields with topics of their own keep what those said.
      for (const auto& [field, field_topic] : section.field_topics) {
        field_of(reading, field) = field_of(section.reading, field);
      }
      if (has_any(reading)) section.heard_at = now;
      section.reading = reading;
    }
    for (const auto& [field, field_topic] : section.field_topics) {
      if (topic != field_topic) continue;
      const auto value = read_broker_field(payload, field);
      // An unreadable payload clears the field but leaves heard_at at the last good value.
      field_of(section.reading, field) = value;
      if (value) section.heard_at = now;
    }
  }
  for (auto& [config_topic, announced] : announced_) {
    if (topic != announced.announcement.state_topic) continue;
    announced.value = read_broker_field(payload, broker_field(announced.announcement.field),
                                        announced.path, announced.announcement.unit);
    if (announced.value) announced.heard_at = now;
  }
}

// Entities are kept by config topic, so a new config at a known topic updates or removes that
// entry. Afterwards the wanted topics are worked out afresh, because one announcement can complete
// or break up a device.
void BrokerListener::heard_announcement(std::string_view topic, std::string_view payload) {
  std::string problem;
  const auto announcement = read_(discovery_prefix_, topic, payload, problem);
  auto known = announced_.find(topic);
  if (!announcement) {
    if (!problem.empty()) say(clipped(topic) + ": " + problem);
    // Applies to a removed entity and to a config that can no longer be read; only the latter has
    // a problem to say.
    if (known != announced_.end()) announced_.erase(known);
  } else {
    const std::string key = key_of(*announcement, topic);
    const std::string shown = clipped(key);
    // Also carries the verdict: an empty path takes the payload itself as the value, while
    // std::nullopt means the entity is left out.
    std::optional<JsonPath> path = JsonPath{};
    if (!announcement->value_template.empty()) {
      path = parse_value_template(announcement->value_template);
    }
    if (!path) {
      say(shown + ": value_template " + in_quotes(announcement->value_template) +
          " is not understood: left out");
    } else if (announcement->state_topic.empty() || has_wildcard(announcement->state_topic) ||
               own_topic(announcement->state_topic)) {
      say(shown + ": state topic " + in_quotes(announcement->state_topic) +
          " can't be read: left out");
      path.reset();
    }
    if (path && bytes_of(*announcement) > kMaxAnnouncementBytes) {
      say(shown + ": announcement over " + std::to_string(kMaxAnnouncementBytes) +
          " bytes: left out");
      path.reset();
    }
    // A field that belongs to no device can't be any sensor's.
    if (announcement->field != AnnouncedField::co2 && announcement->device_id.empty()) {
      path.reset();
    }
    const bool co2 = announcement->field == AnnouncedField::co2;
    // An entry that changes between CO2 and another field is erased and added anew, so it is
    // counted against the limit of its new kind.
    if (known != announced_.end() &&
        (!path || (known->second.announcement.field == AnnouncedField::co2) != co2)) {
      announced_.erase(known);
      known = announced_.end();
    }
    // Called only for a new entry, so a full table still accepts updates to the entities it holds.
    const auto of_its_kind = [&] {
      return std::count_if(announced_.begin(), announced_.end(), [co2](const auto& entry) {
        return (entry.second.announcement.field == AnnouncedField::co2) == co2;
      });
    };
    if (!path) {
      // Left out.
    } else if (known != announced_.end()) {
      Announced& announced = known->second;
      if (announced.announcement != *announcement || announced.path != *path) {
        // A new name or device keeps the value. Another topic, field, unit or path means the old
        // value was read differently, so it is discarded until the next message; 20 stated in °C
        // isn't 20 in °F.
        const bool same_source = announced.announcement.state_topic == announcement->state_topic &&
                                 announced.announcement.field == announcement->field &&
                                 announced.announcement.unit == announcement->unit &&
                                 announced.path == *path;
        announced.announcement = *announcement;
        announced.key = key;
        announced.path = *path;
        if (!same_source) {
          announced.value.reset();
          announced.heard_at = 0;
        }
      }
    } else if (static_cast<std::size_t>(of_its_kind()) >=
               (co2 ? kMaxAnnouncedCo2 : kMaxAnnouncedFields)) {
      say("More than " + std::to_string(co2 ? kMaxAnnouncedCo2 : kMaxAnnouncedFields) +
          (co2 ? " CO2 sensors" : " temperature, humidity, pressure and battery sensors") +
          " announced on the MQTT broker: the rest are left out");
    } else {
      // The order number records arrival, which the container's own order doesn't show; an update
      // keeps it, so the sensor keeps its place.
      announced_.emplace(std::string(topic),
                         Announced{*announcement, key, *path, {}, 0, next_order_++});
    }
  }

  // The state topics of what is read now.
  std::vector<std::string> wanted;
  // Fields are followed only for a device whose CO2 sensor is kept; other announced thermometers
  // are remembered but not subscribed to.
  for (const Announced* co2 : announced_sensors()) {
    add_once(wanted, co2->announcement.state_topic);
    for (const AnnouncedField field : {AnnouncedField::temperature, AnnouncedField::humidity,
                                       AnnouncedField::pressure, AnnouncedField::battery}) {
      if (const Announced* other = announced_field(*co2, field)) {
        add_once(wanted, other->announcement.state_topic);
      }
    }
  }
  // The fixed filters are subscribed to already.
  std::erase_if(wanted, [this](const std::string& topic) {
    return std::find(filters_.begin(), filters_.end(), topic) != filters_.end();
  });
  // Sorted, so the same topics give the same list whatever order they were announced in.
  std::sort(wanted.begin(), wanted.end());
  // Locked this late because announced_sensors may call say, which takes the same mutex.
  const std::lock_guard lock(mutex_);
  wanted_ = std::move(wanted);
}

// Returns the CO2 entities to show, in order of arrival. The pointers lead into announced_ and are
// good until their entry is erased.
std::vector<const BrokerListener::Announced*> BrokerListener::announced_sensors() {
  std::vector<const Announced*> co2;
  for (const auto& [topic, announced] : announced_) {
    if (announced.announcement.field == AnnouncedField::co2) co2.push_back(&announced);
  }
  std::sort(co2.begin(), co2.end(),
            [](const Announced* a, const Announced* b) { return a->order < b->order; });
  std::vector<const Announced*> kept;
  std::set<std::string, std::less<>> keys;
  for (const Section& section : sections_) keys.insert(section.key);
  for (const Announced* announced : co2) {
    // The first announcement of a key is the sensor; a section of the same key comes first.
    if (!keys.insert(announced->key).second) continue;
    // Duplicate keys were skipped above, so they don't use up the limit that sections and
    // announced sensors share.
    if (sections_.size() + kept.size() == kMaxBrokerSensors) {
      say("More than " + std::to_string(kMaxBrokerSensors) +
          " sensors from the MQTT broker: the rest are left out");
      break;
    }
    kept.push_back(announced);
  }
  return kept;
}

// When a device announces a field twice, the one heard first wins. An empty device id names no
// device, so it must not match anything.
const BrokerListener::Announced* BrokerListener::announced_field(const Announced& co2,
                                                                 AnnouncedField field) const {
  if (co2.announcement.device_id.empty()) return nullptr;
  const Announced* first = nullptr;
  for (const auto& [topic, announced] : announced_) {
    if (announced.announcement.field == field &&
        announced.announcement.device_id == co2.announcement.device_id &&
        (first == nullptr || announced.order < first->order)) {
      first = &announced;
    }
  }
  return first;
}

// Sections come first in settings order, then announced sensors by arrival; worth_replacing relies
// on this steady order.
BrokerSensors BrokerListener::current() {
  BrokerSensors sensors;
  for (const Section& section : sections_) {
    sensors.push_back({section.key, section.name, section.reading, section.heard_at});
  }
  for (const Announced* co2 : announced_sensors()) {
    BrokerSensor sensor;
    sensor.key = co2->key;
    sensor.name = co2->announcement.device_name;
    sensor.reading.co2 = co2->value;
    sensor.heard_at = co2->heard_at;
    for (const AnnouncedField field : {AnnouncedField::temperature, AnnouncedField::humidity,
                                       AnnouncedField::pressure, AnnouncedField::battery}) {
      if (const Announced* other = announced_field(*co2, field)) {
        field_of(sensor.reading, broker_field(field)) = other->value;
        // The sensor counts as heard when any of its fields was: CO2 at 100 and temperature at 160
        // give 160.
        sensor.heard_at = std::max(sensor.heard_at, other->heard_at);
      }
    }
    sensors.push_back(std::move(sensor));
  }
  return sensors;
}

void BrokerListener::publish_if_changed() {
  // Built before locking, since current() can reach say through announced_sensors.
  auto next = std::make_shared<const BrokerSensors>(current());
  const std::lock_guard lock(mutex_);
  if (worth_replacing(*latest_, *next)) latest_ = std::move(next);
}

}  // namespace tolvek
