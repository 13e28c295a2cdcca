// What goes to the broker: topics, state payloads and Home Assistant's
// discovery configs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mqtt/publication.hpp"
#include "mqtt/topics.hpp"

namespace tolvek {
namespace {

// 2026-12-15T14:05:07+01:00
constexpr platform::LocalTime kTime{1797339907, 3600};

// The values come in the order of the log's fields, as noted at the table below. Time and key are
// the same for each line, and the key must not turn up in the payload, since the topic already
// names the sensor.
LogLine reading(std::array<std::optional<double>, LogField::count> values) {
  LogLine line;
  line.time = kTime;
  line.key = "D4:CA:6E:11:22:01";
  line.values = values;
  return line;
}

// Compares the whole text, which fixes the order of the fields and how numbers are written: 1500
// without decimals, 22.45 without rounding noise. The band is passed in and written as it is.
TEST(StatePayload, FieldsAsTheLogWritesThem) {
  // JSON has no way to write NaN or an infinity, so one of them would make the whole payload
  // unreadable. A battery at 0 is an ordinary value and stays.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::array<std::optional<double>, LogField::count> values;  // co2, t, rh, p, batt, rssi
    const char* band;
    const char* payload;
  } cases[] = {
      {{1500, 22.45, 45.4, 998.25, 99, -71},
       "orange",
       R"({"co2":1500,"temperature":22.45,"humidity":45.4,"pressure":998.25,"battery":99,)"
       R"("rssi":-71,"band":"orange","time":"2026-12-15T14:05:07+01:00"})"},
      // A Dorvit measures CO2 only, besides the signal.
      {{812, {}, {}, {}, {}, -50},
       "greenyellow",
       R"({"co2":812,"rssi":-50,"band":"greenyellow","time":"2026-12-15T14:05:07+01:00"})"},
      // What isn't a finite number is left out.
      {{400, nan, inf, -inf, 0, -0.5},
       "green",
       R"({"co2":400,"battery":0,"rssi":-0.5,"band":"green","time":"2026-12-15T14:05:07+01:00"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_payload(reading(c.values), c.band), c.payload);
  }
}

TEST(Topics, PrefixesAndClientId) {
  MqttSettings mqtt;
  mqtt.topic = "home/co2";
  mqtt.discovery_prefix = "ha";
  EXPECT_EQ(state_topic(mqtt, "D4_CA"), "home/co2/D4_CA/state");
  EXPECT_EQ(status_topic(mqtt, "tolvek-desk-0123abcd"), "home/co2/tolvek-desk-0123abcd/status");
  // The sensor's id gets "tolvek_" before it here but not in the state topic, which has the
  // program's own prefix already.
  EXPECT_EQ(config_topic(mqtt, "D4_CA", "co2"), "ha/sensor/tolvek_D4_CA/co2/config");

  const struct {
    const char* host;
    const char* id;
  } cases[] = {
      {"desk", "tolvek-desk-0123abcd"},
      {"desk.example.lan", "tolvek-desk_example_lan-0123abcd"},
      {"B\xC3\xBCro+#/1", "tolvek-B__ro___1-0123abcd"},
      {"", "tolvek-computer-0123abcd"},
      {"/09:@AZ[`az{\x7f", "tolvek-_09__AZ__az__-0123abcd"},
      {"a-very-long-host-name-that-goes-on-and-on",
       "tolvek-a-very-long-host-name-that-goes--0123abcd"},
  };
  // The id is "tolvek-", the host and the first 8 characters of the hash. Each byte of the host
  // that isn't an ASCII letter, a digit, "-" or "_" becomes "_", so the two bytes of "ü" give two.
  // The host is cut to 32 characters, and an empty one becomes "computer". The case with
  // "/09:@AZ[" tries the characters just outside each allowed range.
  for (const auto& c : cases) EXPECT_EQ(mqtt_client_id(c.host, "0123abcdef456789"), c.id) << c.host;
}

// Stricter than MQTT itself. It rules out "/", which would start a new level, and the wildcards
// "+" and "#". The ranges are spelled out so that the locale has no say.
bool is_topic_level_name(const std::string& name) {
  for (const char c : name) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && c != '-' && c != '_') return false;
  }
  return !name.empty();
}

TEST(Topics, StableNameTellsClonedComputersApartAndKeepsToSafeCharacters) {
  const std::string key = "5e1f0c2a9b8d47e6a3f4c5d6e7f80912";
  const std::string home = "0123abcdef456789";
  const std::string name = mqtt_stable_name("desk", key, home);
  // The same at every start for one computer and home.
  EXPECT_EQ(mqtt_stable_name("desk", key, home), name);
  // The part after the host is 8 characters long, as in the old names.
  ASSERT_EQ(name.size(), std::string("tolvek-desk-").size() + 8) << name;
  EXPECT_TRUE(name.starts_with("tolvek-desk-")) << name;
  EXPECT_TRUE(is_topic_level_name(name)) << name;
  // Clones (same host, same home) with other machine ids, and other homes,
  // get names of their own; the old name is never the new one.
  EXPECT_NE(mqtt_stable_name("desk", "9a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d", home), name);
  EXPECT_NE(mqtt_stable_name("desk", key, "fedcba9876543210"), name);
  EXPECT_NE(name, mqtt_client_id("desk", home));
  // The key never shows, nor does the home's hash.
  EXPECT_EQ(name.find(key.substr(0, 8)), std::string::npos);
  // In the old name these 8 characters stood at the end as they are; here they may not appear.
  EXPECT_EQ(name.find(home.substr(0, 8)), std::string::npos);
  // Without a machine key: the name earlier versions used.
  EXPECT_EQ(mqtt_stable_name("desk", "", home), "tolvek-desk-0123abcd");

  for (const char* host : {"desk.example.lan", "B\xC3\xBCro+#/1", "", "a/b#c+d e\n",
                           "a-very-long-host-name-that-goes-on-and-on-and-on-for-ever"}) {
    const std::string stable = mqtt_stable_name(host, key, home);
    EXPECT_TRUE(is_topic_level_name(stable)) << stable;
    // 7 for "tolvek-", up to 32 for the host, 1 for the dash and 8 for the hash make 48.
    EXPECT_LE(stable.size(), 48u) << stable;
    // The host part as before: only the hash differs.
    const std::string old = mqtt_client_id(host, home);
    // Cuts the 8 characters of the hash off both names and compares what is left.
    EXPECT_EQ(stable.substr(0, stable.size() - 8), old.substr(0, old.size() - 8)) << stable;
  }
}

TEST(Topics, ConnectionIdIsTheStableNameAndARandomPart) {
  const std::string name = "tolvek-desk-1a2b3c4d";
  // The number is written as 8 hex digits with leading zeros, so the id's length doesn't depend on
  // it: 0x2a gives "0000002a".
  EXPECT_EQ(mqtt_connection_id(name, 0), name + "-00000000");
  EXPECT_EQ(mqtt_connection_id(name, 0x2a), name + "-0000002a");
  EXPECT_EQ(mqtt_connection_id(name, 0xdeadbeef), name + "-deadbeef");
  EXPECT_NE(mqtt_connection_id(name, 1), mqtt_connection_id(name, 2));
  // The longest: a long host name's stable name and the random part.
  const std::string longest =
      mqtt_connection_id(mqtt_stable_name(std::string(200, 'h'), "k", "0123abcd"), 0xffffffff);
  // The 200 letters are cut to 32, so the stable name has 48 characters; a dash and 8 digits make
  // 57.
  EXPECT_EQ(longest.size(), 57u) << longest;
  EXPECT_TRUE(is_topic_level_name(longest)) << longest;
}

// The second value of the sensor's pair decides the model and with it the fields: false gives a
// Tolvek Sensor with six configs, true a Dorvit with two. The first config is compared whole, the
// others by the parts in which they differ.
TEST(DiscoveryConfigs, OnePerMeasuredField) {
  MqttSettings mqtt;
  const auto sensor =
      discovery_configs(mqtt, {"D4:CA:6E:11:22:01", false}, "D4_CA_6E_11_22_01", "Bedroom");
  std::vector<std::string> topics;
  for (const auto& m : sensor) topics.push_back(m.topic);
  const std::string node = "homeassistant/sensor/tolvek_D4_CA_6E_11_22_01/";
  EXPECT_EQ(topics, (std::vector<std::string>{node + "co2/config", node + "temperature/config",
                                              node + "humidity/config", node + "pressure/config",
                                              node + "battery/config", node + "rssi/config"}));
  // The name in value_template has to be the one state_payload writes, here "co2", or Home
  // Assistant would find no value. The state topic likewise has to match the one published to.
  EXPECT_EQ(
      sensor[0].payload,
      R"({"name":"CO2","unique_id":"tolvek_D4_CA_6E_11_22_01_co2",)"
      R"("state_topic":"tolvek/D4_CA_6E_11_22_01/state","value_template":"{{ value_json.co2 }}",)"
      R"("unit_of_measurement":"ppm","device_class":"carbon_dioxide","state_class":"measurement",)"
      R"("expire_after":330,)"
      R"("device":{"identifiers":["tolvek_D4_CA_6E_11_22_01"],"name":"Bedroom",)"
      R"("model":"Tolvek Sensor","manufacturer":"Tolvek"}})");
  // The index is the config's place in the list of topics checked above.
  const struct {
    std::size_t index;
    const char* part;
  } fields[] = {
      {1, R"("unit_of_measurement":"°C","device_class":"temperature")"},
      {2, R"("unit_of_measurement":"%","device_class":"humidity")"},
      {3, R"("unit_of_measurement":"mbar","device_class":"pressure")"},
      {4, R"("device_class":"battery","state_class":"measurement","entity_category":"diagnostic")"},
      {5,
       R"("unit_of_measurement":"dBm","device_class":"signal_strength","state_class":"measurement","entity_category":"diagnostic")"},
  };
  for (const auto& f : fields) {
    EXPECT_NE(sensor[f.index].payload.find(f.part), std::string::npos) << sensor[f.index].payload;
  }
  // Just battery and signal strength, at 4 and 5, are diagnostic; the four measured values before
  // them must not be marked so.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sensor[i].payload.find("entity_category"), std::string::npos);
  }

  // A Dorvit: CO2 and signal strength; a name escaped as JSON; no name: the key.
  const auto dorvit = discovery_configs(mqtt, {"11:22", true}, "11_22", "");
  ASSERT_EQ(dorvit.size(), 2u);
  EXPECT_EQ(dorvit[0].topic, "homeassistant/sensor/tolvek_11_22/co2/config");
  EXPECT_EQ(dorvit[1].topic, "homeassistant/sensor/tolvek_11_22/rssi/config");
  // The name falls back to the key as it is, "11:22" with its colon, not to the "11_22" used in
  // topics.
  EXPECT_NE(dorvit[0].payload.find(R"("name":"11:22","model":"Tolvek Dorvit")"), std::string::npos);
  const auto quoted = discovery_configs(mqtt, {"K", true}, "K", "Anna's \"den\" \\ 2");
  // The name holds two quotes and one backslash. In the raw string each has a backslash before it,
  // as JSON requires, while the apostrophe stays as it is.
  EXPECT_NE(quoted[0].payload.find(R"("name":"Anna's \"den\" \\ 2")"), std::string::npos);
}

}  // namespace
}  // namespace tolvek
