/*
 * Turns the text of a settings file into a Settings value and a list of problems. The value starts
 * with the defaults, and a field is written only when its text could be read. ini_parse splits the
 * text; each entry is then looked up in a table whose rows pair a key with the function that
 * parses and stores it, with a separate table for the sensor sections. Rules that span several
 * keys are checked after the entries they concern, because these may stand in either order, and
 * such a check can take values back.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "selection/ini_reader.hpp"
#include "settings/broker_values.hpp"
#include "settings/settings_file.hpp"
#include "settings/value_text.hpp"

namespace tolvek {

namespace {

// from_chars stops at the first character it can't use, so `end` must be the end of the text: "12
// ppm" stops after 12 and is refused. A number too large for 64 bits comes back as an error. A
// minus sign is read and left to the range test, while a plus sign is refused.
std::optional<std::int64_t> whole(std::string_view text, std::int64_t min, std::int64_t max) {
  text = trim_value(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

// Reads like whole(), but with fractions and exponents: "2.5" and "1e3" both pass. The decimal
// sign is a point whatever the locale, so "2,5" is refused.
std::optional<double> positive(std::string_view text, double max) {
  text = trim_value(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // from_chars also accepts "inf" and "nan". A NaN would pass both comparisons, since each is
  // false for it, so isfinite has to catch it.
  if (!std::isfinite(value) || value <= 0 || value > max) return std::nullopt;
  return value;
}

// One of a few words, without regard to case.
template <typename T>
std::optional<T> word(std::string_view text,
                      std::initializer_list<std::pair<const char*, T>> words) {
  // The text is compared as given, without the trimming the number readers do.
  for (const auto& [name, value] : words) {
    if (ini_same_name(text, name)) return value;
  }
  return std::nullopt;
}

// Just these two words count; "yes", "true" or "1" give std::nullopt.
std::optional<bool> on_off(std::string_view text) {
  return word<bool>(text, {{"on", true}, {"off", false}});
}

// "H:MM" or "HH:MM", 24-hour, as minutes since midnight.
std::optional<int> clock_time(std::string_view text) {
  text = trim_value(text);
  const auto colon = text.find(':');
  // Leaves one or two characters before the colon and exactly two after it, which keeps the
  // indexing below in range. "7:05" has its colon at 1 and a size of 4; "7:5" is too short and
  // "007:05" has its colon too far right.
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3) {
    return std::nullopt;
  }
  int hours = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    hours = hours * 10 + (text[i] - '0');
  }
  const char tens = text[colon + 1];
  const char ones = text[colon + 2];
  // The limit on `tens` keeps the minutes below 60, and "24:00" is refused.
  if (tens < '0' || tens > '5' || ones < '0' || ones > '9' || hours > 23) return std::nullopt;
  // "22:30" gives 22 * 60 + 3 * 10 + 0 = 1350.
  return hours * 60 + (tens - '0') * 10 + (ones - '0');
}

// Empty (no quiet hours) or "HH:MM-HH:MM"; false when unreadable, leaving
// `quiet` as it was.
bool set_quiet_hours(std::optional<QuietHours>& quiet, std::string_view text) {
  text = trim_value(text);
  if (text.empty()) {
    quiet.reset();
    return true;
  }
  // Splits at the first dash. A second one ends up in the end time, where clock_time refuses it.
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  const auto start = clock_time(text.substr(0, dash));
  const auto end = clock_time(text.substr(dash + 1));
  // A start later than the end is accepted as a span over midnight: "22:00-07:00" gives 1320 and
  // 420. Equal times are refused because they could mean no time at all or the whole day.
  if (!start || !end || *start == *end) return false;
  quiet = QuietHours{*start, *end};
  return true;
}

std::optional<std::array<std::int64_t, 4>> band_levels(std::string_view text) {
  std::array<std::int64_t, 4> levels{};
  // The level before the current one; starting at 0 makes the first level at least 1.
  std::int64_t below = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto comma = text.find(',');
    // A comma must follow each of the first three numbers and must not follow the fourth. "700,
    // 1000" fails at the second number, where the comma is missing; a list of five fails at the
    // fourth, where there is still one.
    if ((comma == std::string_view::npos) != (i + 1 == levels.size())) return std::nullopt;
    // The lower bound makes the levels rise strictly: after 700 the next must be at least 701, so
    // "700, 700" is refused. `below` never exceeds kMaxPpm, so adding 1 can't overflow.
    const auto level = whole(text.substr(0, comma), below + 1, kMaxPpm);
    if (!level) return std::nullopt;
    levels[i] = below = *level;
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return levels;
}

// Characters, not bytes: UTF-8 continuation bytes don't count.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  // Continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. An "é" is C3 A9 in
  // UTF-8: the first byte counts, the second doesn't, so it is one character.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

constexpr std::size_t kMaxNameCharacters = 40;

// Reads a name from the file; the overload in settings.hpp looks one up. An empty text is accepted
// and stored as an empty name, which stands for no name.
std::optional<std::string> sensor_name(std::string_view text) {
  text = trim_value(text);
  if (characters(text) > kMaxNameCharacters || has_control_character(text)) return std::nullopt;
  return std::string(text);
}

// HOST, HOST:PORT, or an IPv6 address, bare or as [ADDRESS]:PORT. Empty:
// nothing is published.
bool set_broker(MqttSettings& mqtt, std::string_view text) {
  text = trim_value(text);
  if (text.empty()) {
    mqtt.host.clear();
    mqtt.port = 0;
    return true;
  }
  // Without brackets and without exactly one colon, the whole text stays the host and `port` stays
  // empty.
  std::string_view host = text;
  std::string_view port;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    // In "[::1]:8883" the closing bracket is at 4, so the host is the three characters "::1" and
    // ":8883" is left for the port.
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else if (const auto colon = text.find(':');
             colon != std::string_view::npos &&
             text.find(':', colon + 1) == std::string_view::npos) {
    // Exactly one colon separates host and port. Two or more mean a bare IPv6 address such as
    // "fe80::1", which is kept whole; it needs brackets to be given a port.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (host.empty() || host.find_first_of(" \t/[]") != std::string_view::npos ||
      has_control_character(host)) {
    return false;
  }
  std::int64_t number = 0;
  if (!port.empty()) {
    const auto value = whole(port, 1, 65535);
    // whole() trims its text, so the digit test is what refuses a space between the colon and the
    // port.
    if (!value || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    number = *value;
  }
  // Both fields are written only now, so a refused value leaves the broker as it was. Without a
  // port, 0 is stored and port_in_use() picks 1883 or 8883.
  mqtt.host = std::string(host);
  mqtt.port = static_cast<int>(number);
  return true;
}

// A topic prefix of one or more levels: no wildcards, no empty level.
std::optional<std::string> topic_prefix(std::string_view text) {
  text = trim_value(text);
  if (text.empty() || has_control_character(text)) return std::nullopt;
  if (text.find_first_of("+#") != std::string_view::npos) return std::nullopt;
  // Stricter than subscription_topic, which lets empty levels pass: "/tolvek", "tolvek/" and
  // "home//tolvek" are all refused here.
  if (text.front() == '/' || text.back() == '/' || text.find("//") != std::string_view::npos)
    return std::nullopt;
  return std::string(text);
}

// Never gives std::nullopt, so a key read with it can't be refused by its apply function.
std::optional<std::string> any_text(std::string_view text) {
  return std::string(trim_value(text));
}

// One key: where it lives, how its value is read into the settings (false
// when it can't be), and what is allowed, for the message.
struct Key {
  // Compared exactly, while the name below is compared without regard to case.
  const char* section;
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture anything. When it returns
  // false it must have left the settings alone, because the caller only reports the problem and
  // restores nothing.
  bool (*apply)(std::string_view value, Settings& s);
  const char* allowed;
};

// Joins a parser to a field: without a value the field keeps what it had, and the result tells the
// table's caller whether to report a problem.
template <typename T, typename U>
bool set(T& field, const std::optional<U>& value) {
  if (value) field = *value;
  return value.has_value();
}

constexpr const char* kOnOff = "use on or off";

// The one list of keys outside the sensor sections. Reading, is_known_section and key_names all go
// through it, so a new row is at once recognised and offered in messages, in the order of the
// rows.
const Key kKeys[] = {
    {"Display", "icon",
     [](std::string_view v, Settings& s) {
       return set(s.display.icon,
                  word<IconStyle>(v, {{"gauge", IconStyle::gauge}, {"number", IconStyle::number}}));
     },
     "use gauge or number"},
    {"Display", "label",
     [](std::string_view v, Settings& s) { return set(s.display.label, on_off(v)); }, kOnOff},
    {"Display", "trend",
     [](std::string_view v, Settings& s) { return set(s.display.trend, on_off(v)); }, kOnOff},
    {"Display", "trend_steady",
     [](std::string_view v, Settings& s) {
       // Only the range is checked here. Whether it lies below trend_fast depends on an entry that
       // may still follow, so check_trend_pair decides that at the end.
       return set(s.display.trend_steady, positive(v, kMaxTrend));
     },
     "use a number of ppm per minute above 0 and below trend_fast, such as 2 or 2.5"},
    {"Display", "trend_fast",
     [](std::string_view v, Settings& s) {
       return set(s.display.trend_fast, positive(v, kMaxTrend));
     },
     "use a number of ppm per minute above trend_steady, such as 10"},
    {"Display", "sensor",
     [](std::string_view v, Settings& s) {
       return set(s.display.sensor,
                  word<FollowedSensor>(v, {{"favourite", FollowedSensor::favourite},
                                           {"worst", FollowedSensor::worst},
                                           {"each", FollowedSensor::each}}));
     },
     "use favourite, worst or each"},
    {"Alerts", "levels",
     [](std::string_view v, Settings& s) { return set(s.alerts.levels, band_levels(v)); },
     "use four whole numbers of ppm, each greater than the one before and than 0, such as "
     "700, 1000, 1400, 2000"},
    {"Alerts", "hysteresis",
     [](std::string_view v, Settings& s) { return set(s.alerts.hysteresis, whole(v, 0, kMaxPpm)); },
     "use a whole number of ppm from 0 to 1000000"},
    {"Alerts", "quiet",
     [](std::string_view v, Settings& s) { return set_quiet_hours(s.alerts.quiet, v); },
     "use HH:MM-HH:MM in 24-hour time with different start and end, such as 22:00-07:00, or "
     "nothing"},
    {"Alerts", "snooze",
     [](std::string_view v, Settings& s) { return set(s.alerts.snooze, on_off(v)); }, kOnOff},
    {"Alerts", "recovery",
     [](std::string_view v, Settings& s) { return set(s.alerts.recovery, on_off(v)); }, kOnOff},
    {"Alerts", "recovery_level",
     [](std::string_view v, Settings& s) {
       return set(s.alerts.recovery_level, whole(v, 1, kMaxPpm));
     },
     "use a whole number of ppm from 1 to 1000000"},
    {"Alerts", "repeat",
     [](std::string_view v, Settings& s) {
       return set(s.alerts.repeat, whole(v, 0, kMaxRepeatMinutes));
     },
     "use a whole number of minutes from 0 (never) to 525600"},
    {"Alerts", "urgent",
     [](std::string_view v, Settings& s) {
       return set(s.alerts.urgent,
                  word<UrgentAlerts>(v, {{"off", UrgentAlerts::off}, {"red", UrgentAlerts::red}}));
     },
     "use off or red"},
    {"History", "log",
     [](std::string_view v, Settings& s) { return set(s.history.log, on_off(v)); }, kOnOff},
    {"History", "keep_days",
     [](std::string_view v, Settings& s) {
       return set(s.history.keep_days, whole(v, 1, kMaxKeepDays));
     },
     "use a whole number of days from 1 to 36500"},
    {"History", "chart",
     [](std::string_view v, Settings& s) { return set(s.history.chart, on_off(v)); }, kOnOff},
    {"MQTT", "broker", [](std::string_view v, Settings& s) { return set_broker(s.mqtt, v); },
     "use HOST or HOST:PORT, such as homeassistant.local or 192.168.1.10:1883, or nothing"},
    {"MQTT", "username",
     [](std::string_view v, Settings& s) { return set(s.mqtt.username, any_text(v)); }, ""},
    {"MQTT", "password_file",
     [](std::string_view v, Settings& s) { return set(s.mqtt.password_file, any_text(v)); }, ""},
    {"MQTT", "tls", [](std::string_view v, Settings& s) { return set(s.mqtt.tls, on_off(v)); },
     kOnOff},
    {"MQTT", "ca_file",
     [](std::string_view v, Settings& s) { return set(s.mqtt.ca_file, any_text(v)); }, ""},
    {"MQTT", "topic",
     [](std::string_view v, Settings& s) { return set(s.mqtt.topic, topic_prefix(v)); },
     "use topic levels joined by /, without + or # and without an empty level, such as tolvek"},
    {"MQTT", "discovery",
     [](std::string_view v, Settings& s) { return set(s.mqtt.discovery, on_off(v)); }, kOnOff},
    {"MQTT", "discovery_prefix",
     [](std::string_view v, Settings& s) { return set(s.mqtt.discovery_prefix, topic_prefix(v)); },
     "use topic levels joined by /, without + or # and without an empty level, such as "
     "homeassistant"},
    {"MQTT", "sensors",
     [](std::string_view v, Settings& s) {
       return set(s.mqtt.sensors, word<PublishedSensors>(v, {{"named", PublishedSensors::named},
                                                             {"all", PublishedSensors::all}}));
     },
     "use named or all"},
    {"MQTT", "read_discovery",
     [](std::string_view v, Settings& s) { return set(s.mqtt.read_discovery, on_off(v)); }, kOnOff},
    {"MQTT", "publish",
     [](std::string_view v, Settings& s) { return set(s.mqtt.publish, on_off(v)); }, kOnOff},
    {"MQTT", "max_age",
     [](std::string_view v, Settings& s) {
       return set(s.mqtt.max_age, whole(v, kShortestMaxAge, kLongestMaxAge));
     },
     "use a whole number of seconds from 10 to 86400"},
};

// The entries of a [Sensor KEY] section.
struct SensorKey {
  // Like Key but without a section, since every sensor section takes the same entries; apply fills
  // the one SensorSection being read.
  const char* name;
  bool (*apply)(std::string_view value, SensorSection& s);
  const char* allowed;
};

constexpr const char* kTopic =
    "use the topic the sensor publishes at, such as zigbee2mqtt/Office sensor: at most 256 "
    "bytes of UTF-8, without + or #";

// The broker's topics and path are stored even when no `mqtt` has been seen yet, as it may stand
// further down. A new key that makes sense only with `mqtt` needs a row in kBrokerOnlyKeys too, or
// it won't be dropped without one.
const SensorKey kSensorKeys[] = {
    {"name", [](std::string_view v, SensorSection& s) { return set(s.name, sensor_name(v)); },
     "use at most 40 characters without control characters, or nothing"},
    {"own_icon", [](std::string_view v, SensorSection& s) { return set(s.own_icon, on_off(v)); },
     kOnOff},
    {"mqtt",
     [](std::string_view v, SensorSection& s) { return set(s.mqtt, subscription_topic(v)); },
     kTopic},
    {"mqtt_co2_path",
     [](std::string_view v, SensorSection& s) { return set(s.mqtt_co2_path, json_path(v)); },
     "use the keys that lead to the CO2 value in the payload, joined by dots, without an empty "
     "one, such as SCD30.CarbonDioxide"},
    {"mqtt_temperature_topic",
     [](std::string_view v, SensorSection& s) {
       return set(s.mqtt_temperature_topic, subscription_topic(v));
     },
     kTopic},
    {"mqtt_humidity_topic",
     [](std::string_view v, SensorSection& s) {
       return set(s.mqtt_humidity_topic, subscription_topic(v));
     },
     kTopic},
    {"mqtt_pressure_topic",
     [](std::string_view v, SensorSection& s) {
       return set(s.mqtt_pressure_topic, subscription_topic(v));
     },
     kTopic},
    {"mqtt_battery_topic",
     [](std::string_view v, SensorSection& s) {
       return set(s.mqtt_battery_topic, subscription_topic(v));
     },
     kTopic},
};

// The keys of a section read from the broker alone, and their fields.
constexpr std::pair<const char*, std::string SensorSection::*> kBrokerOnlyKeys[] = {
    {"mqtt_co2_path", &SensorSection::mqtt_co2_path},
    {"mqtt_temperature_topic", &SensorSection::mqtt_temperature_topic},
    {"mqtt_humidity_topic", &SensorSection::mqtt_humidity_topic},
    {"mqtt_pressure_topic", &SensorSection::mqtt_pressure_topic},
    {"mqtt_battery_topic", &SensorSection::mqtt_battery_topic},
};

// The space belongs to the match, and so does the case: [Sensor] and [sensor AB] are both reported
// as unknown sections.
constexpr std::string_view kSensorSectionStart = "Sensor ";

// The sections the message about an unknown one offers.
constexpr const char* kKnownSections =
    "use [Display], [Alerts], [History], [MQTT] or [Sensor KEY], written as shown";

// "a, b or c".
std::string listed(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Of three names, the second gets ", " before it and the third " or "; a single name gets
    // neither.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

// The names of a section's keys, for the message about an unknown one.
std::string key_names(std::string_view section) {
  std::vector<std::string_view> names;
  for (const Key& key : kKeys) {
    if (section == key.section) names.push_back(key.name);
  }
  return listed(names);
}

std::string sensor_key_names() {
  std::vector<std::string_view> names;
  for (const SensorKey& key : kSensorKeys) names.push_back(key.name);
  return listed(names);
}

// The shortest text that reads back as `value`.
std::string number(double value) {
  // The shortest form of a double needs at most 24 characters, so the buffer is large enough. 2.0
  // becomes "2" and 2.5 stays "2.5".
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating NUL, so the end must come from result.ptr.
  return std::string(text, result.ptr);
}

// The path and the other fields' topics say where a reading from the
// broker is found: in a section without `mqtt` they would be silently
// ignored, so each one says so and is dropped.
void check_broker_only_keys(const IniSection& section, SensorSection& sensor, SettingsRead& read) {
  // Goes by the stored value, so a section whose `mqtt` was refused is treated like one without
  // it.
  if (sensor.from_broker()) return;
  for (const auto& [name, field] : kBrokerOnlyKeys) {
    std::string& value = sensor.*field;
    // Empty means not given, or refused and already reported under its own line.
    if (value.empty()) continue;
    const IniEntry* entry = section.find(name);
    // A filled field came from an entry of this section, so the header's line is only a fallback.
    read.problems.push_back({entry ? entry->line : section.line,
                             std::string(name) + " = " + ini_shown(value) +
                                 ": only for a sensor read from the MQTT broker; add mqtt = "
                                 "TOPIC to this section"});
    value.clear();
  }
}

// Reads one [Sensor KEY] section into the settings, or says why not.
// `seen` counts the sections with a key so far.
void read_sensor_section(const IniSection& section, std::size_t& seen, SettingsRead& read) {
  // The caller has checked the prefix, so substr stays in range; "Sensor AB" gives "AB".
  const std::string_view key = std::string_view(section.name).substr(kSensorSectionStart.size());
  // Returns before `seen` is raised, so a section without a key uses up none of the places.
  if (key.empty()) {
    read.problems.push_back({section.line,
                             "[Sensor ] without a key: write the sensor's key after \"Sensor \", "
                             "such as [Sensor AA:BB:CC:DD:EE:FF]; the section is ignored"});
    return;
  }
  // The 64th section raises `seen` to 64 and is read. The 65th makes it 65 and is reported; those
  // after it are dropped without a word, so a long file gives one message instead of hundreds.
  if (++seen > kMaxSensorSections) {
    if (seen == kMaxSensorSections + 1) {
      read.problems.push_back({section.line, "more than " + std::to_string(kMaxSensorSections) +
                                                 " [Sensor KEY] sections: this one and those "
                                                 "after it are ignored"});
    }
    return;
  }
  SensorSection sensor;
  sensor.key = std::string(key);
  for (const IniEntry& entry : section.entries) {
    const SensorKey* found = nullptr;
    for (const SensorKey& k : kSensorKeys) {
      // The names in the table all differ, so at most one matches and the loop needs no early end.
      if (ini_same_name(entry.name, k.name)) found = &k;
    }
    if (found == nullptr) {
      read.problems.push_back({entry.line, "unknown key \"" + ini_shown(entry.name) +
                                               "\" in [Sensor KEY]: use " + sensor_key_names()});
      continue;
    }
    const auto value = section.value(entry);
    if (!value) {
      // Without an expanded value, the message shows the text as it stands in the file. The
      // message below shows the expanded one, which is what the parser refused.
      read.problems.push_back({entry.line, found->name + std::string(" = ") + ini_shown(entry.raw) +
                                               ": a % sign must be written %%; " + found->allowed});
    } else if (!found->apply(*value, sensor)) {
      read.problems.push_back({entry.line, found->name + std::string(" = ") + ini_shown(*value) +
                                               ": " + found->allowed});
    }
  }
  // Must wait for the end of the loop, since `mqtt` may stand below the keys that depend on it.
  check_broker_only_keys(section, sensor, read);
  // Added even when entries were refused: the sensor then has the defaults in those fields, and
  // later checks still see its section.
  read.settings.sensors.push_back(std::move(sensor));
}

// Sensors from the broker need one: without it they would stay grey with
// no word why. Said once, at the first key that reads from it.
void check_broker_for_reading(const IniFile& file, SettingsRead& read) {
  const Settings& s = read.settings;
  // A refused broker value left the host empty too, so it also leads to the check below.
  if (s.mqtt.enabled()) return;
  std::size_t line = 0;
  std::string said;
  if (s.mqtt.read_discovery) {
    const IniSection* section = file.find("MQTT");
    const IniEntry* entry = section ? section->find("read_discovery") : nullptr;
    // Remembered as the first candidate; a sensor's `mqtt` entry takes its place below if it
    // stands earlier in the file.
    line = entry ? entry->line : 0;
    said = "read_discovery = on";
  }
  for (const SensorSection& sensor : s.sensors) {
    if (!sensor.from_broker()) continue;
    // SensorSection keeps no line, so the header's name is put together again to find the section.
    // The parser refuses a section given twice, so the one found is the one that was read.
    const IniSection* section = file.find(std::string(kSensorSectionStart) + sensor.key);
    const IniEntry* entry = section ? section->find("mqtt") : nullptr;
    if (entry && (said.empty() || entry->line < line)) {
      line = entry->line;
      said = "mqtt = " + ini_shown(sensor.mqtt);
    }
    // The sensors are in the file's order, so no later one can have an earlier `mqtt` line.
    break;
  }
  if (said.empty()) return;
  read.problems.push_back({line, said + ": there is no broker to read from; set broker in [MQTT]"});
}

// Where the build can't encrypt, "tls = on" sends nothing rather than
// sending in the clear.
void check_tls(const IniFile& file, SettingsRead& read) {
  auto& mqtt = read.settings.mqtt;
  if (kMqttTls || !mqtt.tls) return;
  const IniSection* section = file.find("MQTT");
  const IniEntry* entry = section ? section->find("tls") : nullptr;
  read.problems.push_back({entry ? entry->line : 0,
                           "tls = on: this build of Tolvek Tray has no TLS, so nothing is "
                           "published; use tls = off with a broker on your own network"});
  // enabled() looks at the host alone, so clearing it switches the broker off for reading as well
  // as for publishing. `tls` itself stays on.
  mqtt.host.clear();
  mqtt.port = 0;
}

// A section is known by having at least one row in kKeys. Sensor sections have none and must be
// sorted out before this is asked.
bool is_known_section(std::string_view name) {
  for (const Key& key : kKeys) {
    if (name == key.section) return true;
  }
  return false;
}

// Steady must stay below fast; a pair that breaks it is not applied at all.
void check_trend_pair(const IniFile& file, SettingsRead& read) {
  // Takes the defaults from the struct itself, so the reset and the message can't drift away from
  // them.
  const Settings defaults;
  auto& display = read.settings.display;
  // Also catches a file that gives only one of the two: trend_steady = 12 alone meets the default
  // of 10 for trend_fast and fails.
  if (display.trend_steady < display.trend_fast) return;
  const IniSection* section = file.find("Display");
  std::size_t line = 0;
  for (const char* name : {"trend_steady", "trend_fast"}) {
    if (const IniEntry* entry = section ? section->find(name) : nullptr) {
      // Names the later of the two entries, where the pair became wrong. At least one is there,
      // because the defaults 2 and 10 would have passed the test above.
      line = std::max(line, entry->line);
    }
  }
  read.problems.push_back({line, "trend_steady = " + number(display.trend_steady) +
                                     ", trend_fast = " + number(display.trend_fast) +
                                     ": trend_steady must be below trend_fast; both keep their "
                                     "defaults (" +
                                     number(defaults.display.trend_steady) + " and " +
                                     number(defaults.display.trend_fast) + ")"});
  // Both go back, since one alone may not be enough: with 3 and 1 given, resetting only
  // trend_steady would leave 2 and 1, still in the wrong order.
  display.trend_steady = defaults.display.trend_steady;
  display.trend_fast = defaults.display.trend_fast;
}

}  // namespace

SettingsRead read_settings_text(std::string_view text) {
  SettingsRead read;
  // Kept until the end, because the checks after the loop search it again for the lines they name.
  const IniFile file = ini_parse(text);
  if (file.error) {
    read.problems.push_back({file.error->line, file.error->reason +
                                                   "; the whole file is ignored and every "
                                                   "setting is at its default"});
    // Nothing has been written to `read.settings` yet, so it goes back with all its defaults, and
    // the checks below are skipped.
    return read;
  }
  // Counts across the whole file, so it lives outside the loop and is passed by reference.
  std::size_t sensor_sections = 0;
  for (const IniSection& section : file.sections) {
    // Tested before is_known_section, which would report each sensor section as unknown.
    if (section.name.starts_with(kSensorSectionStart)) {
      read_sensor_section(section, sensor_sections, read);
      continue;
    }
    if (!is_known_section(section.name)) {
      read.problems.push_back(
          {section.line, "unknown section [" + ini_shown(section.name) + "]: " + kKnownSections});
      continue;
    }
    for (const IniEntry& entry : section.entries) {
      const Key* key = nullptr;
      for (const Key& k : kKeys) {
        // The section is part of the match, so `icon` under [Alerts] is an unknown key there.
        if (section.name == k.section && ini_same_name(entry.name, k.name)) key = &k;
      }
      if (key == nullptr) {
        read.problems.push_back({entry.line, "unknown key \"" + ini_shown(entry.name) + "\" in [" +
                                                 section.name + "]: use " +
                                                 key_names(section.name)});
        continue;
      }
      const auto value = section.value(entry);
      if (!value) {
        read.problems.push_back({entry.line, key->name + std::string(" = ") + ini_shown(entry.raw) +
                                                 ": a % sign must be written %%; " + key->allowed});
      } else if (!key->apply(*value, read.settings)) {
        read.problems.push_back(
            {entry.line, key->name + std::string(" = ") + ini_shown(*value) + ": " + key->allowed});
      }
    }
  }
  check_trend_pair(file, read);
  check_broker_for_reading(file, read);
  // Has to come after check_broker_for_reading: it may clear the host, and that check would then
  // say no broker was set although the file names one.
  check_tls(file, read);
  return read;
}

}  // namespace tolvek
