/*
 * Works out which sensor topics this computer may clear on a broker it shares with others.
 * take_computer_message sorts each message with computer_topic and read_sensor_list and stores the
 * outcome in an OtherComputers, which clears_due later reads through listed_elsewhere.
 * merge_handover stands apart and carries unsent clears from one handover to the next. Nothing
 * here locks, so calls that share state must come one at a time.
 */
#include "platform/mqtt/shared_sensors.hpp"

#include <algorithm>
#include <utility>

namespace tolvek::platform {

namespace {

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-';
}

void skip_spaces(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r')) {
    text.remove_prefix(1);
  }
}

bool take_char(std::string_view& text, char c) {
  skip_spaces(text);
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ComputerTopic> computer_topic(std::string_view prefix, std::string_view topic) {
  if (!topic.starts_with(prefix) || topic.size() <= prefix.size() || topic[prefix.size()] != '/')
    return std::nullopt;
  topic.remove_prefix(prefix.size() + 1);
  const auto slash = topic.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  // With prefix "home", "home/pc/status" leaves "pc" and "status"; "home/a/b/status" leaves
  // "b/status" and is refused.
  const std::string_view rest = topic.substr(slash + 1);
  if (rest != "status" && rest != "sensors") return std::nullopt;
  // The name is a view into `topic`, valid only as long as that text.
  return ComputerTopic{topic.substr(0, slash), rest == "sensors"};
}

std::optional<std::vector<std::string>> read_sensor_list(std::string_view payload) {
  std::vector<std::string> ids;
  if (!take_char(payload, '[')) return std::nullopt;
  if (take_char(payload, ']')) {
    skip_spaces(payload);
    return payload.empty() ? std::optional(ids) : std::nullopt;
  }
  do {
    if (!take_char(payload, '"')) return std::nullopt;
    const auto end = std::find_if_not(payload.begin(), payload.end(), is_id_char);
    // An empty id, a missing end quote and an escape all stop here; the end is tested before it is
    // dereferenced.
    if (end == payload.begin() || end == payload.end() || *end != '"') return std::nullopt;
    if (ids.size() >= kMaxListedSensors) return std::nullopt;
    ids.emplace_back(payload.begin(), end);
    // For `a1",` two characters and the quote go, leaving the comma; after a comma another string
    // must follow, so `["a",]` is refused.
    payload.remove_prefix(static_cast<std::size_t>(end - payload.begin()) + 1);
  } while (take_char(payload, ','));
  if (!take_char(payload, ']')) return std::nullopt;
  skip_spaces(payload);
  if (!payload.empty()) return std::nullopt;
  return ids;
}

bool take_computer_message(OtherComputers& others, std::string_view prefix, std::string_view own,
                           std::string_view topic, std::string_view payload) {
  const auto which = computer_topic(prefix, topic);
  if (!which || which->name == own) return false;
  auto found = others.by_name.find(which->name);
  if (found == others.by_name.end()) {
    // An unknown computer with an empty payload has nothing to forget; at the limit, new names are
    // ignored while known ones still update.
    if (payload.empty() || others.by_name.size() >= kMaxOtherComputers) return false;
    found = others.by_name.emplace(std::string(which->name), OtherComputers::Computer{}).first;
  }
  auto& computer = found->second;
  const OtherComputers::Computer before = computer;
  if (!which->sensors) {
    computer.online = payload == "online";
  } else if (const auto ids = read_sensor_list(payload)) {
    computer.sensors = {ids->begin(), ids->end()};
  } else {
    // Cleared or unreadable: it vouches for nothing.
    computer.sensors.clear();
  }
  // Compared before the erase below, which ends the life of `computer`.
  const bool changed = computer.online != before.online || computer.sensors != before.sensors;
  // An entry that says nothing frees its place under the limit.
  if (!computer.online && computer.sensors.empty()) others.by_name.erase(found);
  return changed;
}

bool listed_elsewhere(const OtherComputers& others, std::string_view sensor) {
  return std::any_of(others.by_name.begin(), others.by_name.end(), [&](const auto& entry) {
    return entry.second.online && entry.second.sensors.contains(sensor);
  });
}

std::vector<std::string> clears_due(const std::map<std::string, std::string>& to_clear,
                                    const OtherComputers& others, bool known, bool& sensors_wait) {
  std::vector<std::string> sensors, own;
  sensors_wait = false;
  for (const auto& [topic, sensor] : to_clear) {
    // This computer's own topics wait for nobody, so they are returned even when `sensors_wait`
    // ends up true.
    if (sensor.empty()) {
      own.push_back(topic);
    } else if (known && !listed_elsewhere(others, sensor)) {
      sensors.push_back(topic);
    } else {
      sensors_wait = true;
    }
  }
  sensors.insert(sensors.end(), own.begin(), own.end());
  return sensors;
}

void merge_handover(std::optional<MqttHandover>& pending, MqttHandover next) {
  // Only host and port tell brokers apart, so a new password or client id keeps the clears.
  if (pending && pending->connection.host == next.connection.host &&
      pending->connection.port == next.connection.port) {
    const auto asked = [&](const std::string& topic) {
      return std::any_of(next.cleared.begin(), next.cleared.end(),
                         [&](const MqttClear& c) { return c.topic == topic; }) ||
             std::any_of(next.retained.begin(), next.retained.end(),
                         [&](const MqttMessage& m) { return m.topic == topic; });
    };
    // `asked` sees the clears added here too, so a topic pending twice is added once.
    for (auto& clear : pending->cleared) {
      if (!asked(clear.topic)) next.cleared.push_back(std::move(clear));
    }
  }
  pending = std::move(next);
}

}  // namespace tolvek::platform
