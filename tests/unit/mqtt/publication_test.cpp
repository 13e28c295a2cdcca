// Which sensors are published, what the broker should hold, and what is
// cleared when that changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicedata/sensor_id.hpp"
#include "mqtt/publication.hpp"

namespace tolvek {
namespace {

using Sensors = std::vector<PublishedSensor>;

std::vector<std::string> keys(const Sensors& sensors) {
  std::vector<std::string> out;
  for (const auto& s : sensors) out.push_back(s.key);
  return out;
}

Settings with_sections(std::vector<std::string> section_keys, PublishedSensors mode) {
  Settings s;
  s.mqtt.host = "broker";
  s.mqtt.sensors = mode;
  for (auto& key : section_keys) s.sensors.push_back({std::move(key), "", true});
  return s;
}

TEST(PublishedSensors, WhichAndInWhatOrder) {
  const PublishedSensor a{"A", false}, b{"B", true}, c{"C", false};
  const struct {
    const char* story;
    Settings settings;
    const char* followed;
    Sensors readable;
    Sensors before;
    std::vector<std::string> expected;
  } cases[] = {
      {"named: the sections in their order, those heard",
       with_sections({"C", "X", "A"}, PublishedSensors::named),
       "B",
       {a, b, c},
       {},
       {"C", "A"}},
      {"named without sections: the followed sensor",
       with_sections({}, PublishedSensors::named),
       "B",
       {a, b, c},
       {},
       {"B"}},
      {"named without sections, nothing followed",
       with_sections({}, PublishedSensors::named),
       "",
       {a, b},
       {},
       {}},
      {"a scan that misses a sensor keeps it",
       with_sections({"A", "B"}, PublishedSensors::named),
       "",
       {b},
       {a, b},
       {"A", "B"}},
      {"a section taken away takes it off",
       with_sections({"B"}, PublishedSensors::named),
       "",
       {a, b},
       {a, b},
       {"B"}},
      {"all: the ones before keep their place, new ones after",
       with_sections({"A"}, PublishedSensors::all),
       "",
       {c, a, b},
       {b},
       {"B", "C", "A"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.story);
    EXPECT_EQ(keys(published_sensors(t.settings, t.followed, t.readable, t.before)), t.expected);
  }

  // The kind is the latest one heard; while unheard, the last one known.
  const auto kinds = published_sensors(with_sections({"A", "B"}, PublishedSensors::named), "",
                                       {{"A", true}}, {{"A", false}, {"B", true}});
  EXPECT_EQ(kinds, (Sensors{{"A", true}, {"B", true}}));

  // At most 64, also with more sections than that in "named".
  Sensors many;
  for (int i = 0; i < 70; ++i) many.push_back({"K" + std::to_string(i), false});
  const auto all = published_sensors(with_sections({}, PublishedSensors::all), "", many, {});
  ASSERT_EQ(all.size(), 64u);
  EXPECT_EQ(all.back().key, "K63");
}

std::vector<std::string> topics(const std::vector<platform::MqttMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.topic);
  return out;
}

TEST(RetainedMessages, StatusThenConfigsThenStates) {
  Settings s = with_sections({"AA:01", "AA_01"}, PublishedSensors::named);
  s.sensors[0].name = "Bedroom";
  const auto messages = retained_messages(
      s, "tolvek/me/status", {{{"AA:01", true}, "{\"co2\":500}"}, {{"AA_01", true}, ""}});
  // Two keys that give the same text get two topics.
  const std::string second = sensor_ids(std::vector<std::string>{"AA:01", "AA_01"})[1];
  EXPECT_NE(second, "AA_01");
  EXPECT_EQ(topics(messages), (std::vector<std::string>{
                                  "tolvek/me/status",
                                  "homeassistant/sensor/tolvek_AA_01/co2/config",
                                  "homeassistant/sensor/tolvek_AA_01/rssi/config",
                                  "homeassistant/sensor/tolvek_" + second + "/co2/config",
                                  "homeassistant/sensor/tolvek_" + second + "/rssi/config",
                                  "tolvek/AA_01/state",
                              }));
  EXPECT_EQ(messages[0].payload, "online");
  EXPECT_NE(messages[1].payload.find("\"name\":\"Bedroom\""), std::string::npos);
  EXPECT_EQ(messages[5].payload, "{\"co2\":500}");

  s.mqtt.discovery = false;
  EXPECT_EQ(topics(retained_messages(s, "st", {{{"AA:01", true}, "x"}})),
            (std::vector<std::string>{"st", "tolvek/AA_01/state"}));
}

// Each row: a change between two cycles, and the topics it clears.
TEST(ClearedTopics, WhatAChangeTakesAway) {
  const auto picture = [](const Settings& s, const std::vector<SensorPublication>& sensors) {
    return retained_messages(s, s.mqtt.topic + "/me/status", sensors);
  };
  const Settings base = with_sections({"A", "B"}, PublishedSensors::named);
  const std::vector<SensorPublication> two{{{"A", true}, "a"}, {{"B", true}, "b"}};
  Settings renamed = base;
  renamed.sensors[0].name = "Hall";
  Settings no_discovery = base;
  no_discovery.mqtt.discovery = false;
  Settings other_topic = base;
  other_topic.mqtt.topic = "flat";
  const std::string a = "homeassistant/sensor/tolvek_A/";
  const struct {
    const char* story;
    Settings settings;
    std::vector<SensorPublication> sensors;
    std::vector<std::string> cleared;
  } cases[] = {
      {"nothing changed", base, two, {}},
      {"a new state replaces the old one", base, {{{"A", true}, "a2"}, {{"B", true}, "b"}}, {}},
      {"a name changes the configs, clears nothing", renamed, two, {}},
      {"a sensor leaves",
       base,
       {{{"B", true}, "b"}},
       {a + "co2/config", a + "rssi/config", "tolvek/A/state"}},
      {"a Dorvit turns out a Sensor: more configs, none cleared",
       base,
       {{{"A", false}, "a"}, {{"B", true}, "b"}},
       {}},
      {"discovery off",
       no_discovery,
       two,
       {a + "co2/config", a + "rssi/config", "homeassistant/sensor/tolvek_B/co2/config",
        "homeassistant/sensor/tolvek_B/rssi/config"}},
      {"another topic prefix",
       other_topic,
       two,
       {"tolvek/me/status", "tolvek/A/state", "tolvek/B/state"}},
  };
  const auto before = picture(base, two);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    EXPECT_EQ(cleared_topics(before, picture(c.settings, c.sensors)), c.cleared);
  }
  // A Sensor that turns out a Dorvit loses the fields it doesn't measure.
  const auto sensor = picture(base, {{{"A", false}, "a"}});
  const auto cleared = cleared_topics(sensor, picture(base, {{{"A", true}, "a"}}));
  EXPECT_EQ(cleared, (std::vector<std::string>{a + "temperature/config", a + "humidity/config",
                                               a + "pressure/config", a + "battery/config"}));
}

}  // namespace
}  // namespace tolvek
