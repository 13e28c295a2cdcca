#include "mqtt/announcement.hpp"

#include "mqtt/discovery_config.hpp"

namespace tolvek {

namespace {

// Every Tolvek Tray names its sensors' entities "tolvek_ID_FIELD" and their
// devices "tolvek_ID" (and its own status "tolvek_NAME_status"), whatever
// the topic prefix or the discovery prefix it was given. Taking those in
// would make each computer read back what it and the others publish, and
// publish it again: a sensor would come back from the broker for ever.
constexpr std::string_view kOwnIdPrefix = "tolvek_";

// What a topic name may be: a state topic is subscribed to, so a wildcard
// in it would take in far more than one sensor.
constexpr std::size_t kMaxTopicLength = 65535;
constexpr std::string_view kNotInTopicName("+#\0", 3);

// Topics in problems are cut to this many bytes.
constexpr std::size_t kShownTopicLength = 120;

// PREFIX/sensor/[NODE_ID/]OBJECT_ID/config
bool is_sensor_config_topic(std::string_view prefix, std::string_view topic) {
  const std::string head = std::string(prefix) + "/sensor/";
  constexpr std::string_view tail = "/config";
  if (!topic.starts_with(head) || !topic.ends_with(tail)) return false;
  if (topic.size() < head.size() + tail.size()) return false;
  const std::string_view ids = topic.substr(head.size(), topic.size() - head.size() - tail.size());
  const auto slash = ids.find('/');
  if (slash == std::string_view::npos) return !ids.empty();
  const std::string_view object_id = ids.substr(slash + 1);
  return slash > 0 && !object_id.empty() && object_id.find('/') == std::string_view::npos;
}

std::optional<AnnouncedField> field_of(const std::optional<std::string>& device_class) {
  if (!device_class) return std::nullopt;
  if (*device_class == "carbon_dioxide") return AnnouncedField::co2;
  if (*device_class == "temperature") return AnnouncedField::temperature;
  if (*device_class == "humidity") return AnnouncedField::humidity;
  if (*device_class == "pressure" || *device_class == "atmospheric_pressure")
    return AnnouncedField::pressure;
  if (*device_class == "battery") return AnnouncedField::battery;
  return std::nullopt;
}

bool is_own(const DiscoveryConfig& config) {
  const auto own = [](const std::optional<std::string>& id) {
    return id && id->starts_with(kOwnIdPrefix);
  };
  return own(config.unique_id) || own(config.device_id);
}

// A topic starting or ending with "~" has it replaced by the config's base;
// std::nullopt when the config gives no base.
std::optional<std::string> with_base(const std::string& topic,
                                     const std::optional<std::string>& base) {
  const bool front = topic.starts_with('~');
  const bool back = topic.size() > 1 && topic.ends_with('~');
  if (!front && !back) return topic;
  if (!base) return std::nullopt;
  const std::size_t cut = (front ? 1 : 0) + (back ? 1 : 0);
  std::string out = front ? *base : std::string();
  out += std::string_view(topic).substr(front ? 1 : 0, topic.size() - cut);
  if (back) out += *base;
  return out;
}

bool is_topic_name(std::string_view topic) {
  return !topic.empty() && topic.size() <= kMaxTopicLength &&
         topic.find_first_of(kNotInTopicName) == std::string_view::npos;
}

bool has_nul(const std::optional<std::string>& text) {
  return text && text->find('\0') != std::string::npos;
}

// The topic as a problem shows it: quoted, cut on a character boundary,
// control characters replaced, so a publisher can't write to the terminal.
std::string shown(std::string_view topic) {
  std::size_t length = topic.size();
  if (length > kShownTopicLength) {
    length = kShownTopicLength;
    while (length > 0 && (static_cast<unsigned char>(topic[length]) & 0xC0) == 0x80) --length;
  }
  std::string out = "\"";
  for (const char c : topic.substr(0, length)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  out += length < topic.size() ? "...\"" : "\"";
  return out;
}

}  // namespace

std::optional<Announcement> read_announcement(std::string_view discovery_prefix,
                                              std::string_view topic, std::string_view payload,
                                              std::string& problem) {
  problem.clear();
  // An empty payload takes a removed entity off the broker.
  if (!is_sensor_config_topic(discovery_prefix, topic) || payload.empty()) return std::nullopt;
  const auto refuse = [&](const std::string& why) {
    problem = "discovery config at " + shown(topic) + " " + why;
    return std::nullopt;
  };

  std::string why;
  const auto config = read_discovery_config(payload, why);
  if (!config) return refuse(why);
  const auto field = field_of(config->device_class);
  if (!field || is_own(*config)) return std::nullopt;

  if (!config->unreadable.empty()) return refuse("has an unreadable " + config->unreadable);
  if (!config->unique_id || config->unique_id->empty()) return refuse("has no unique_id");
  if (!config->state_topic || config->state_topic->empty()) return refuse("has no state_topic");
  auto state_topic = with_base(*config->state_topic, config->base);
  if (!state_topic) return refuse("uses \"~\" in its state_topic but gives no \"~\"");
  if (!is_topic_name(*state_topic))
    return refuse("has a state_topic that can't be subscribed to (empty, too long or a wildcard)");
  if (has_nul(config->unique_id) || has_nul(config->device_id) || has_nul(config->device_name) ||
      has_nul(config->value_template) || has_nul(config->unit))
    return refuse("holds a NUL character");

  return Announcement{*field,
                      *config->unique_id,
                      config->device_id.value_or(""),
                      config->device_name.value_or(""),
                      std::move(*state_topic),
                      config->value_template.value_or(""),
                      config->unit.value_or("")};
}

}  // namespace tolvek
