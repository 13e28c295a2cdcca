// Sensors read from the MQTT broker: the keys of their [Sensor KEY]
// sections, and what [MQTT] says about reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/broker_values.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {
namespace {

std::vector<std::size_t> problem_lines(const SettingsRead& read) {
  std::vector<std::size_t> lines;
  for (const auto& p : read.problems) lines.push_back(p.line);
  return lines;
}

const std::string& field_of(const SensorSection& s, std::string_view key) {
  if (key == "mqtt") return s.mqtt;
  if (key == "mqtt_co2_path") return s.mqtt_co2_path;
  if (key == "mqtt_temperature_topic") return s.mqtt_temperature_topic;
  if (key == "mqtt_humidity_topic") return s.mqtt_humidity_topic;
  if (key == "mqtt_pressure_topic") return s.mqtt_pressure_topic;
  return s.mqtt_battery_topic;
}

TEST(BrokerSections, EveryKey) {
  const SettingsRead read = read_settings_text(
      "[MQTT]\n"
      "broker = homeassistant.local\nRead_Discovery = ON\npublish = Off\nmax_age = 900\n"
      "[Sensor AA:BB]\n"
      "name = Bedroom\n"
      "[Sensor office]\n"
      "name = Office\nown_icon = off\n"
      "MQTT = tele/tasmota_ABC123/SENSOR\nmqtt_co2_path =  SCD30.CarbonDioxide \n"
      "[Sensor living room]\n"
      "mqtt = livingroom/sensor/co2/state\n"
      "mqtt_temperature_topic = livingroom/sensor/temperature/state\n"
      "mqtt_humidity_topic = livingroom/sensor/humidity/state\n"
      "mqtt_pressure_topic = livingroom/sensor/pressure/state\n"
      "mqtt_battery_topic = livingroom/sensor/battery/state\n");
  EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;

  MqttSettings mqtt;
  mqtt.host = "homeassistant.local";
  mqtt.read_discovery = true;
  mqtt.publish = false;
  mqtt.max_age = 900;
  EXPECT_EQ(read.settings.mqtt, mqtt);

  ASSERT_EQ(read.settings.sensors.size(), 3u);
  EXPECT_EQ(read.settings.sensors[0], (SensorSection{"AA:BB", "Bedroom", true}));
  EXPECT_FALSE(read.settings.sensors[0].from_broker());
  SensorSection office{"office", "Office", false};
  office.mqtt = "tele/tasmota_ABC123/SENSOR";
  office.mqtt_co2_path = "SCD30.CarbonDioxide";
  EXPECT_EQ(read.settings.sensors[1], office);
  EXPECT_TRUE(read.settings.sensors[1].from_broker());
  SensorSection living{"living room", "", true};
  living.mqtt = "livingroom/sensor/co2/state";
  living.mqtt_temperature_topic = "livingroom/sensor/temperature/state";
  living.mqtt_humidity_topic = "livingroom/sensor/humidity/state";
  living.mqtt_pressure_topic = "livingroom/sensor/pressure/state";
  living.mqtt_battery_topic = "livingroom/sensor/battery/state";
  EXPECT_EQ(read.settings.sensors[2], living);
}

// Each row: a value, and whether it is read as written (trimmed); refused,
// it gives one problem and the key keeps its default. Every topic key reads
// topics the same way.
TEST(BrokerSections, TopicsAndPaths) {
  const std::string longest(kMaxBrokerTopicBytes, 'a');
  const struct {
    std::string value;
    bool topic;
    bool path;
  } cases[] = {
      {"zigbee2mqtt/Office sensor", true, true},
      {"homeassistant/sensor/office_co2/state", true, true},
      {"SCD30.CarbonDioxide", true, true},
      {"co2", true, true},
      // Empty levels are levels, as publishers use them.
      {"/home/co2", true, true},
      {"home//co2", true, true},
      {"B\xC3\xBCro/CO\xE2\x82\x82", true, true},
      {"a. b", true, true},
      {longest, true, true},
      {longest + "a", false, false},
      {"", false, false},
      {"home/+/co2", false, true},
      {"home/#", false, true},
      {"#", false, true},
      {"a..b", true, false},
      {".co2", true, false},
      {"co2.", true, false},
      {".", true, false},
      {"to\x01pic", false, false},
      {std::string("to\0pic", 6), false, false},
      {"to\xC2\x85pic", false, false},
      // Not UTF-8: a lone lead byte, an overlong "/", a surrogate.
      {"caf\xC3", false, false},
      {"a\xC0\xAF"
       "b",
       false, false},
      {"\xED\xA0\x80", false, false},
  };
  for (const auto& c : cases) {
    for (const std::string key :
         {"mqtt", "mqtt_co2_path", "mqtt_temperature_topic", "mqtt_humidity_topic",
          "mqtt_pressure_topic", "mqtt_battery_topic"}) {
      SCOPED_TRACE(key + " = " + c.value);
      const bool path = key == "mqtt_co2_path";
      const bool accepted = path ? c.path : c.topic;
      // The section reads from the broker whatever the row's `mqtt` does.
      const std::string text = "[MQTT]\nbroker = host\n[Sensor office]\n" + key + " = " + c.value +
                               "\n" + (key == "mqtt" ? "name = Office\n" : "mqtt = t\n");
      const SettingsRead read = read_settings_text(text);
      ASSERT_EQ(read.settings.sensors.size(), 1u);
      const SensorSection& s = read.settings.sensors[0];
      const std::string& field = field_of(s, key);
      if (accepted) {
        EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
        EXPECT_EQ(field, c.value);
      } else {
        ASSERT_EQ(problem_lines(read), std::vector<std::size_t>{4});
        EXPECT_NE(read.problems[0].text.find(path ? "joined by dots" : "without + or #"),
                  std::string::npos)
            << read.problems[0].text;
        // The rest of the section still applies.
        EXPECT_EQ(key == "mqtt" ? s.name : s.mqtt, key == "mqtt" ? "Office" : "t");
        if (key == "mqtt") {
          EXPECT_FALSE(s.from_broker());
        } else {
          EXPECT_EQ(field, "");
        }
      }
    }
  }
  // Blanks around a value are not part of it.
  const SettingsRead trimmed =
      read_settings_text("[MQTT]\nbroker = host\n[Sensor office]\nmqtt =  a/b \t\n");
  EXPECT_EQ(trimmed.settings.sensors.at(0).mqtt, "a/b");
}

// The path and the other fields' topics only mean something with `mqtt`:
// without it each says so once and is dropped, and the section stays a
// sensor of the data file.
TEST(BrokerSections, KeysThatNeedMqtt) {
  const SettingsRead read = read_settings_text(
      "[MQTT]\nbroker = host\n"
      "[Sensor AA:BB]\n"
      "mqtt_co2_path = SCD30.CarbonDioxide\n"
      "name = Hall\n"
      "mqtt_battery_topic = hall/battery\n"
      "[Sensor office]\n"
      "mqtt = home/+/co2\n"
      "mqtt_humidity_topic = office/humidity\n");
  EXPECT_EQ(problem_lines(read), (std::vector<std::size_t>{4, 6, 8, 9}));
  EXPECT_EQ(read.problems[0].text,
            "mqtt_co2_path = SCD30.CarbonDioxide: only for a sensor read from the MQTT broker; "
            "add mqtt = TOPIC to this section");
  EXPECT_NE(read.problems[3].text.find("mqtt_humidity_topic = office/humidity: only for"),
            std::string::npos);
  EXPECT_EQ(read.settings.sensors,
            (std::vector<SensorSection>{{"AA:BB", "Hall", true}, {"office", "", true}}));
}

// Sensors from the broker without a broker would stay grey with no word
// why: one problem, at the first key that wants to read, and the settings
// stay as written for when a broker is set.
TEST(BrokerSections, NothingToReadFromWithoutABroker) {
  const struct {
    const char* text;
    std::size_t line;  // 0: no problem
    const char* problem;
  } cases[] = {
      {"[Sensor office]\nmqtt = zigbee2mqtt/Office sensor\n[Sensor hall]\nmqtt = hall\n", 2,
       "mqtt = zigbee2mqtt/Office sensor: there is no broker to read from; set broker in [MQTT]"},
      {"[MQTT]\nread_discovery = on\n", 2, "read_discovery = on: there is no broker"},
      {"[Sensor office]\nmqtt = office\n[MQTT]\nbroker =\nread_discovery = on\n", 2,
       "mqtt = office: there is no broker"},
      {"[MQTT]\nread_discovery = on\n[Sensor office]\nmqtt = office\n", 2,
       "read_discovery = on: there is no broker"},
      {"[MQTT]\nbroker = host\nread_discovery = on\n[Sensor office]\nmqtt = office\n", 0, ""},
      {"[MQTT]\nread_discovery = off\n[Sensor AA:BB]\nname = Hall\n", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const SettingsRead read = read_settings_text(c.text);
    if (c.line == 0) {
      EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
      continue;
    }
    ASSERT_EQ(problem_lines(read), std::vector<std::size_t>{c.line});
    EXPECT_NE(read.problems[0].text.find(c.problem), std::string::npos) << read.problems[0].text;
    for (const auto& s : read.settings.sensors) EXPECT_TRUE(s.from_broker());
  }
}

// Each row: an [MQTT] line, and a part of the one problem it gives (empty:
// none). A refused value keeps its default.
TEST(BrokerSections, ReadingKeysOfMqtt) {
  const struct {
    const char* line;
    const char* problem;
    bool read_discovery;
    bool publish;
    std::int64_t max_age;
  } cases[] = {
      {"read_discovery = on", "", true, true, 660},
      {"publish = off", "", false, false, 660},
      {"max_age = 10", "", false, true, 10},
      {"max_age = 86400", "", false, true, 86400},
      {"max_age =  120 ", "", false, true, 120},
      {"read_discovery = yes", "read_discovery = yes: use on or off", false, true, 660},
      {"publish = 0", "publish = 0: use on or off", false, true, 660},
      {"max_age = 9", "max_age = 9: use a whole number of seconds from 10 to 86400", false, true,
       660},
      {"max_age = 86401", "from 10 to 86400", false, true, 660},
      {"max_age = 60.5", "from 10 to 86400", false, true, 660},
      {"max_age = -60", "from 10 to 86400", false, true, 660},
      {"max_age = 99999999999999999999", "from 10 to 86400", false, true, 660},
      {"max_age =", "from 10 to 86400", false, true, 660},
      {"max_age = 10 s", "from 10 to 86400", false, true, 660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const SettingsRead read =
        read_settings_text("[MQTT]\nbroker = host\n" + std::string(c.line) + "\ntopic = t\n");
    EXPECT_EQ(read.settings.mqtt.topic, "t");
    if (*c.problem == '\0') {
      EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
    } else {
      ASSERT_EQ(problem_lines(read), std::vector<std::size_t>{3});
      EXPECT_NE(read.problems[0].text.find(c.problem), std::string::npos) << read.problems[0].text;
    }
    EXPECT_EQ(read.settings.mqtt.read_discovery, c.read_discovery);
    EXPECT_EQ(read.settings.mqtt.publish, c.publish);
    EXPECT_EQ(read.settings.mqtt.max_age, c.max_age);
  }
}

}  // namespace
}  // namespace tolvek
