#include "monitor/broker/mqtt_publishing.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "devicedata/device_table.hpp"
#include "devicedata/number_text.hpp"
#include "devicedata/sensor_numbers.hpp"
#include "monitor/alerts/alert_policy.hpp"
#include "monitor/base/home.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "mqtt/broker_listener.hpp"
#include "mqtt/publication.hpp"
#include "mqtt/topics.hpp"
#include "platform/file_stamp.hpp"
#include "platform/mqtt_link.hpp"
#include "platform/system.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

// "~/x" and relative paths are in the home directory.
std::filesystem::path home_path(const std::string& written) {
  if (written.empty()) return {};
  std::string_view text = written;
  if (text == "~" || text.starts_with("~/"))
    text.remove_prefix(std::min<std::size_t>(2, text.size()));
  const auto path = std::filesystem::u8path(text);
  return path.is_absolute() ? path : homeDir / path;
}

// The password, read again when the file changes; std::nullopt while it
// can't be used (said once per change of the file).
std::optional<std::string> password(Publishing& publishing, const MqttSettings& mqtt) {
  if (mqtt.password_file.empty()) return std::string();
  const auto path = home_path(mqtt.password_file);
  const auto stamp = platform::file_stamp(path);
  if (path == publishing.password_path && stamp == publishing.password_stamp) {
    return publishing.password;
  }
  publishing.password_path = path;
  publishing.password_stamp = stamp;
  std::string problem;
  publishing.password = platform::read_password_file(path, problem);
  if (!publishing.password) report_error(("MQTT: " + problem + "; nothing is published").c_str());
  return publishing.password;
}

// The random part of the connection's client id. Without a source of
// randomness, the clock, which still differs between two computers' starts.
std::uint32_t random_part() {
  try {
    std::random_device device;
    return static_cast<std::uint32_t>(device());
  } catch (const std::exception&) {
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    return static_cast<std::uint32_t>(now ^ (now >> 32));
  }
}

bool start_link(Publishing& publishing, SettingsNotice& told,
                const std::shared_ptr<const Settings>& options) {
  if (publishing.link) return true;
  if (publishing.failed_with == options) return false;
  std::string problem;
  publishing.link = platform::start_mqtt_link(
      [](const std::string& line) { report_error(("MQTT: " + line).c_str()); }, problem);
  if (!publishing.link) {
    publishing.failed_with = options;
    tell_settings_problem(told, "cannot publish to the MQTT broker: " + problem);
    return false;
  }
  const std::string host = platform::host_name();
  publishing.computer = {mqtt_stable_name(host, platform::machine_key(), homeHash), host};
  publishing.client_id = mqtt_connection_id(publishing.computer.name, random_part());
  publishing.old_name = mqtt_client_id(host, homeHash);
  return true;
}

// The sensors that may be published whose readings can be read now: with
// `named` only those it wants; with `all`, of a table of any size, only
// those published_sensors() can take: the ones published `before`, then
// the table's others in order until there are as many readable ones as it
// has room for.
std::vector<PublishedSensor> readable_sensors(const DeviceTable& table, const Settings& options,
                                              std::string_view selected,
                                              const std::vector<PublishedSensor>& before,
                                              double now) {
  std::vector<PublishedSensor> out;
  const auto take = [&](std::string_view key) {
    // What the broker told us is never published back to it.
    if (table.from_broker(key)) return false;
    if (const auto numbers = get_sensornumbers(table, key)) {
      out.push_back({std::string(key), numbers->dorvit});
      return true;
    }
    return false;
  };
  if (options.mqtt.sensors == PublishedSensors::all) {
    const auto published_before = [&](std::string_view key) {
      return std::ranges::any_of(before, [&](const PublishedSensor& s) { return s.key == key; });
    };
    for (const auto& s : before) take(s.key);
    const std::size_t room = room_for_newcomers(before, out, now);
    std::size_t others = 0;
    for (const auto& entry : table.entries()) {
      if (others == room) break;
      if (!published_before(entry.first) && take(entry.first)) ++others;
    }
  } else {
    for (const auto key : named_keys(options, selected)) take(key);
  }
  return out;
}

// Whether two settings read the same from the broker.
bool listen_alike(const Settings& a, const Settings& b) {
  const auto sections = [](const Settings& s) {
    std::vector<SensorSection> out;
    std::ranges::copy_if(s.sensors, std::back_inserter(out),
                         [](const SensorSection& section) { return section.from_broker(); });
    return out;
  };
  return a.mqtt.read_discovery == b.mqtt.read_discovery &&
         a.mqtt.discovery_prefix == b.mqtt.discovery_prefix && a.mqtt.topic == b.mqtt.topic &&
         sections(a) == sections(b);
}

// A listener for what `options` reads from the broker; none when it reads
// nothing. The one in place stays while it reads the same.
void keep_listener(Publishing& publishing, const std::shared_ptr<const Settings>& options) {
  const bool reads = options->mqtt.read_discovery ||
                     std::ranges::any_of(options->sensors, &SensorSection::from_broker);
  if (!reads) {
    publishing.listener.reset();
  } else if (!publishing.listener || !publishing.options ||
             !listen_alike(*publishing.options, *options)) {
    publishing.listener =
        std::make_shared<BrokerListener>(*options, [] { return platform::monotonic_seconds(); });
  }
}

void take_states(Publishing& publishing, const DeviceTable& table, const AlertSettings& alerts) {
  const platform::LocalTime now = platform::local_time();
  for (const auto& sensor : publishing.sensors) {
    const auto numbers = get_sensornumbers(table, sensor.key);
    const auto record = table.find(sensor.key);
    if (!numbers || !record) continue;
    const auto c = as_number(record->back());
    if (!c) continue;
    // The band by the levels alone: no icon shows this sensor's band.
    const std::string_view band = band_for(*c, "", alerts);
    publishing.states[sensor.key] = state_payload(log_line_of(now, sensor.key, *numbers), band);
  }
}

void publish(Publishing& publishing, const std::shared_ptr<const Settings>& options, bool fresh) {
  const MqttSettings& mqtt = options->mqtt;
  const std::string broker = mqtt.host + ":" + std::to_string(mqtt.port_in_use());
  if (publishing.broker != broker) {
    // Another broker holds nothing of ours: everything goes there anew.
    publishing.handed_topics.clear();
    publishing.broker = broker;
  }
  const auto secret = password(publishing, mqtt);
  if (!secret) return;

  const auto table = dict_devices.load();
  // The selected sensor, not the one the icon follows: with `worst` that
  // one changes with the readings.
  const std::string selected = *state.load();
  if (!fresh && table == publishing.table && options == publishing.options &&
      selected == publishing.selected && *secret == publishing.handed_password) {
    return;
  }
  keep_listener(publishing, options);
  const BrokerKeys announced =
      publishing.listener ? broker_keys(*publishing.listener->latest()) : BrokerKeys{};
  publishing.table = table;
  publishing.options = options;
  publishing.selected = selected;
  publishing.handed_password = *secret;
  const double now = platform::monotonic_seconds();
  publishing.sensors = published_sensors(
      *options, selected, readable_sensors(*table, *options, selected, publishing.sensors, now),
      publishing.sensors, now, announced);
  std::erase_if(publishing.states, [&publishing](const auto& entry) {
    for (const auto& s : publishing.sensors) {
      if (s.key == entry.first) return false;
    }
    return true;
  });
  if (fresh) take_states(publishing, *table, options->alerts);

  std::vector<SensorPublication> sensors;
  for (const auto& s : publishing.sensors) {
    const auto found = publishing.states.find(s.key);
    sensors.push_back({s, found == publishing.states.end() ? std::string() : found->second});
  }
  platform::MqttHandover handover;
  auto& c = handover.connection;
  c.host = mqtt.host;
  c.port = mqtt.port_in_use();
  c.username = mqtt.username;
  c.password = *secret;
  c.tls = mqtt.tls;
  c.ca_file = home_path(mqtt.ca_file);
  c.client_id = publishing.client_id;
  c.status_topic = status_topic(mqtt, publishing.computer.name);
  if (publishing.old_name != publishing.computer.name) {
    c.old_status_topic = status_topic(mqtt, publishing.old_name);
  }
  c.prefix = mqtt.topic;
  c.name = publishing.computer.name;
  handover.retained =
      retained_messages(*options, publishing.computer, sensors, &publishing.discovery);
  handover.cleared = cleared_topics(publishing.handed_topics, handover.retained);
  handover.listener = publishing.listener;
  handover.publish = publishes(mqtt);
  if (!handover.publish) {
    // Only reading: what an earlier run published goes, this computer's own
    // config with it; the link finds the sensors in the list it left.
    handover.cleared.push_back({status_config_topic(mqtt, publishing.computer.name)});
    handover.sensor_topics = [mqtt](std::string_view id) { return sensor_topics(mqtt, id); };
  }
  // Only the topics are kept: the payloads go to the link alone.
  if (!same_topics(publishing.handed_topics, handover.retained))
    publishing.handed_topics = topics_of(handover.retained);
  publishing.link->hand_over(std::move(handover));
}

// Ends the link as `exit` says. False when its thread was stuck and left
// behind.
bool end_link(Publishing& publishing, platform::MqttExit exit) {
  // Long enough to say "offline" to a broker that answers.
  constexpr double kStopWait = 3;
  const bool ended = !publishing.link || publishing.link->stop(kStopWait, exit);
  // A link left behind in a call that doesn't return is never touched again.
  if (!ended) static_cast<void>(publishing.link.release());
  publishing = Publishing{};
  return ended;
}

}  // namespace

void publish_readings(Publishing& publishing, SettingsNotice& told, bool fresh) {
  try {
    const auto options = settings.load();
    if (!options->mqtt.enabled()) {
      // Publishing turned off: what this computer published goes with it.
      if (publishing.link || publishing.failed_with)
        end_link(publishing, platform::MqttExit::withdrawn);
      return;
    }
    if (!start_link(publishing, told, options)) return;
    publish(publishing, options, fresh);
  } catch (const std::exception& e) {
    report_error(e.what());
  } catch (...) {
    report_error("unknown failure while publishing the readings");
  }
}

void feed_from_broker(BrokerFeed& feed, Publishing& publishing) {
  if (publishing.listener) {
    for (const auto& line : publishing.listener->problems())
      report_error(("MQTT: " + line).c_str());
    broker_sensors(feed) = publishing.listener->latest();
    feed.from_listener = true;
  } else if (feed.from_listener) {
    broker_sensors(feed).reset();
    feed.from_listener = false;
  }
}

bool stop_publishing(Publishing& publishing) {
  return end_link(publishing, platform::MqttExit::offline);
}

}  // namespace tolvek
