// The [Sensor KEY] sections and the [MQTT] section of the settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings_file.hpp"

namespace tolvek {
namespace {

// Keeps the order in which the reader reported the problems and drops their texts. One comparison
// with a list of lines therefore checks how many problems there are, where they are and in what
// order.
std::vector<std::size_t> problem_lines(const SettingsRead& read) {
  std::vector<std::size_t> lines;
  for (const auto& p : read.problems) lines.push_back(p.line);
  return lines;
}

// Entry names are matched without regard to case (Name, OWN_ICON) and blanks around a value are
// cut, so "Name =   Bedroom  " reads as Bedroom. Keys in the section header get neither treatment.
// A header ends at its last bracket, so [Sensor x]y] has the key x]y.
TEST(SensorSections, KeptInTheFileOrderWithTheirEntries) {
  const SettingsRead read = read_settings_text(
      "[Sensor D4:CA:6E:11:22:01]\n"
      "Name =   Bedroom  \n"
      "[Display]\n"
      "label = on\n"
      "[Sensor d4:ca:6e:11:22:01]\n"
      "OWN_ICON = off\n"
      "[Sensor  Bad%%Key]\n"
      "name = Kinderzimmer \xC3\xBC\n"
      "[Sensor x]y]\n"
      "[Sensor K\xC3\xBC"
      "che \xC2\xB0 \xE6\xB8\xA9]\n");
  // GoogleTest evaluates the streamed text only when the check fails, so front() is not called on
  // an empty list here.
  EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
  // The doubled %% stays doubled in a key. The "K\xC3\xBC" literals are split because the c of
  // "che" is a hex digit and would otherwise become part of the escape before it.
  const std::vector<SensorSection> expected{
      {"D4:CA:6E:11:22:01", "Bedroom", true},
      // Keys are compared exactly: another case is another sensor.
      {"d4:ca:6e:11:22:01", "", false},
      // Everything after "Sensor " as written, blanks and all.
      {" Bad%%Key", "Kinderzimmer \xC3\xBC", true},
      {"x]y", "", true},
      {"K\xC3\xBC"
       "che \xC2\xB0 \xE6\xB8\xA9",
       "", true},
  };
  // Comparing the whole vectors checks the order of the sections as well as their fields. The
  // fields left out of the braces must still have their defaults.
  EXPECT_EQ(read.settings.sensors, expected);
  // [Display] stands between two sensor sections, so this shows that it ended the first one and
  // was applied itself.
  EXPECT_TRUE(read.settings.display.label);
}

// Each row: a section's text and what is left of it; a problem on line 2
// (0: none). Another section still applies.
TEST(SensorSections, EntriesThatCantBeRead) {
  // The limit counts characters, not bytes: the wide name below has 80 bytes and is accepted,
  // while forty plus "b" has 41 characters and is refused.
  const std::string forty(40, 'a');
  // 40 characters of two bytes each.
  std::string forty_wide;
  for (int i = 0; i < 40; ++i) forty_wide += "\xC3\xA9";
  const struct {
    std::string lines;
    std::string name;
    bool own_icon;
    std::size_t problem_line;
    const char* problem;
  } cases[] = {
      {"name = " + forty + "\n", forty, true, 0, ""},
      {"name = " + forty_wide + "\n", forty_wide, true, 0, ""},
      {"name = " + forty + "b\n", "", true, 2, "at most 40 characters"},
      {"name = Bed\x01room\nown_icon = off\n", "", false, 2, "without control characters"},
      {"name = Bed\xC2\x85room\n", "", true, 2, "without control characters"},
      {"name =\n", "", true, 0, ""},
      {"colour = red\nname = Hall\n", "Hall", true, 2,
       "unknown key \"colour\" in [Sensor KEY]: use name, own_icon, mqtt, mqtt_co2_path, "
       "mqtt_temperature_topic, mqtt_humidity_topic, mqtt_pressure_topic or mqtt_battery_topic"},
      {"own_icon = maybe\nname = Hall\n", "Hall", true, 2, "own_icon = maybe: use on or off"},
      {"name = 100%\n", "", true, 2, "a % sign must be written %%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const SettingsRead read =
        read_settings_text("[Sensor AA:BB]\n" + c.lines + "[History]\nlog = on\n");
    // The section stays in the list even when its one entry was refused. This has to be an ASSERT,
    // because the next lines index the first element.
    ASSERT_EQ(read.settings.sensors.size(), 1u);
    EXPECT_EQ(read.settings.sensors[0].key, "AA:BB");
    EXPECT_EQ(read.settings.sensors[0].name, c.name);
    EXPECT_EQ(read.settings.sensors[0].own_icon, c.own_icon);
    EXPECT_TRUE(read.settings.history.log);
    if (c.problem_line == 0) {
      EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
    } else {
      ASSERT_EQ(read.problems.size(), 1u);
      EXPECT_EQ(read.problems[0].line, c.problem_line);
      EXPECT_NE(read.problems[0].text.find(c.problem), std::string::npos) << read.problems[0].text;
    }
  }
}

// Unlike entry names, the word Sensor in a header must match in case, so [sensor AA] is an unknown
// section.
TEST(SensorSections, SectionsThatAreNotApplied) {
  // Without a key, or not "Sensor " exactly: one line each, the rest applies.
  const SettingsRead read = read_settings_text(
      "[Sensor ]\nname = Nobody\n"
      "[Sensor]\nname = Nobody\n"
      "[sensor AA]\nname = Nobody\n"
      "[Sensor AA]\nname = Hall\n");
  EXPECT_EQ(problem_lines(read), (std::vector<std::size_t>{1, 3, 5}));
  EXPECT_NE(read.problems[0].text.find("[Sensor ] without a key"), std::string::npos);
  EXPECT_EQ(read.problems[1].text,
            "unknown section [Sensor]: use [Display], [Alerts], [History], [MQTT] or "
            "[Sensor KEY], written as shown");
  EXPECT_EQ(read.settings.sensors, (std::vector<SensorSection>{{"AA", "Hall", true}}));

  // A section given twice breaks the file, as any repeated section does.
  const SettingsRead twice =
      read_settings_text("[Display]\nlabel = on\n[Sensor AA]\nname = A\n[Sensor AA]\nname = B\n");
  ASSERT_EQ(twice.problems.size(), 1u);
  EXPECT_EQ(twice.problems[0].line, 5u);
  EXPECT_NE(twice.problems[0].text.find("every setting is at its default"), std::string::npos);
  // Even label = on, read without trouble before the repeated section, is given up.
  EXPECT_EQ(twice.settings, Settings{});
}

TEST(SensorSections, AtMost64AreRead) {
  std::string text;
  for (int i = 0; i < 66; ++i) text += "[Sensor K" + std::to_string(i) + "]\nname = Room\n";
  const SettingsRead read = read_settings_text(text);
  ASSERT_EQ(read.settings.sensors.size(), 64u);
  EXPECT_EQ(read.settings.sensors.back().key, "K63");
  // Said once, at the first one left out.
  EXPECT_EQ(problem_lines(read), (std::vector<std::size_t>{129}));
  EXPECT_NE(read.problems[0].text.find("more than 64 [Sensor KEY] sections"), std::string::npos);
}

// The tls line follows the build, because "tls = on" is itself a problem where kMqttTls is false.
// The keys read_discovery, publish and max_age are not given here, so the comparison expects their
// defaults.
TEST(MqttSettings, EveryKey) {
  const SettingsRead read = read_settings_text(
      "[MQTT]\n"
      "broker = mqtt.example.net:8884\nUsername = tray\npassword_file = ~/.tolvek-mqtt\n"
      "tls = " +
      std::string(kMqttTls ? "on" : "off") +
      "\nca_file = /etc/ssl/home-ca.pem\ntopic = home/co2\ndiscovery = OFF\n"
      "discovery_prefix = ha/discovery\nsensors = All\n");
  EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
  MqttSettings expected;
  // The one broker value fills two fields: the text before the colon is the host, and the number
  // after it is the port.
  expected.host = "mqtt.example.net";
  expected.port = 8884;
  expected.username = "tray";
  // The reader stores the path as written and does not expand the ~.
  expected.password_file = "~/.tolvek-mqtt";
  expected.tls = kMqttTls;
  expected.ca_file = "/etc/ssl/home-ca.pem";
  expected.topic = "home/co2";
  expected.discovery = false;
  expected.discovery_prefix = "ha/discovery";
  expected.sensors = PublishedSensors::all;
  EXPECT_EQ(read.settings.mqtt, expected);
  // Settings with nothing read into them must not be enabled.
  EXPECT_FALSE(MqttSettings{}.enabled());
}

// A port of 0 means that none was given, and port_in_use() then supplies the usual one. That is
// why "host:0" has to be refused instead of being stored.
TEST(MqttSettings, BrokerAndPort) {
  // An IPv6 address needs brackets when a port follows. Without them, "::1" is taken whole as the
  // host and its last colon does not start a port. 65536 is one above the highest port number, and
  // "+12" shows that a sign is not accepted as part of a number.
  const struct {
    const char* broker;
    const char* host;  // nullptr: refused
    int port;
    int port_in_use;
  } cases[] = {
      {"homeassistant.local", "homeassistant.local", 0, 1883},
      {"192.168.1.10:1884", "192.168.1.10", 1884, 1884},
      {"[fe80::1]:1883", "fe80::1", 1883, 1883},
      {"[::1]", "::1", 0, 1883},
      {"::1", "::1", 0, 1883},
      {"", "", 0, 1883},
      {"host:0", nullptr, 0, 0},
      {"host:65536", nullptr, 0, 0},
      {"host:", nullptr, 0, 0},
      {"host:+12", nullptr, 0, 0},
      {"host:port", nullptr, 0, 0},
      {"mqtt://host", nullptr, 0, 0},
      {"my host", nullptr, 0, 0},
      {"[::1", nullptr, 0, 0},
      {"[::1]1883", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broker);
    const SettingsRead read =
        read_settings_text("[MQTT]\nbroker = " + std::string(c.broker) + "\ntopic = t\n");
    // The topic comes after the broker line, so it shows that a refused broker does not stop the
    // rest of the section.
    EXPECT_EQ(read.settings.mqtt.topic, "t");
    // A refused row is checked by its message and by enabled(); its two port columns are not
    // compared.
    if (c.host == nullptr) {
      ASSERT_EQ(read.problems.size(), 1u);
      EXPECT_EQ(read.problems[0].line, 2u);
      EXPECT_NE(read.problems[0].text.find("use HOST or HOST:PORT"), std::string::npos);
      EXPECT_FALSE(read.settings.mqtt.enabled());
    } else {
      EXPECT_TRUE(read.problems.empty()) << read.problems.front().text;
      EXPECT_EQ(read.settings.mqtt.host, c.host);
      EXPECT_EQ(read.settings.mqtt.port, c.port);
      EXPECT_EQ(read.settings.mqtt.port_in_use(), c.port_in_use);
    }
  }
  // The field is set directly instead of being read from a text, so this check gives the same
  // result in a build without TLS.
  MqttSettings tls;
  tls.tls = true;
  EXPECT_EQ(tls.port_in_use(), 8883);
}

// Prefixes are held to stricter rules than the topics of a [Sensor KEY] section: a slash at the
// start, at the end or doubled is refused here. Both keys run through the same rows, so a change
// to the rule for one of them shows up.
TEST(MqttSettings, TopicPrefixes) {
  const struct {
    const char* prefix;
    bool accepted;
  } cases[] = {
      {"tolvek", true},      {"home/floor 1/co2", true}, {"", false},
      {"home/+/co2", false}, {"home/#", false},          {"#", false},
      {"/tolvek", false},    {"tolvek/", false},         {"home//co2", false},
      {"to\x01lvek", false},
  };
  for (const char* key : {"topic", "discovery_prefix"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + " = " + c.prefix);
      const SettingsRead read =
          read_settings_text("[MQTT]\n" + std::string(key) + " = " + c.prefix + "\n");
      const auto& mqtt = read.settings.mqtt;
      // A reference into read, which lives until the end of this pass of the loop.
      const std::string& value = std::string(key) == "topic" ? mqtt.topic : mqtt.discovery_prefix;
      if (c.accepted) {
        EXPECT_TRUE(read.problems.empty());
        EXPECT_EQ(value, c.prefix);
      } else {
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_NE(read.problems[0].text.find("without + or #"), std::string::npos);
        // After a refusal the field must hold the key's own default, which differs between the two
        // keys.
        EXPECT_EQ(value, std::string(key) == "topic" ? "tolvek" : "homeassistant");
      }
    }
  }
}

TEST(MqttSettings, OtherValuesThatCantBeRead) {
  const SettingsRead read = read_settings_text(
      "[MQTT]\nbroker = host\ntls = yes\nsensors = some\ndiscovery = 1\nport = 1883\n");
  EXPECT_EQ(problem_lines(read), (std::vector<std::size_t>{3, 4, 5, 6}));
  EXPECT_NE(read.problems[1].text.find("sensors = some: use named or all"), std::string::npos);
  // The port belongs in the broker value as HOST:PORT, so a key of that name is unknown.
  EXPECT_EQ(read.problems[3].text,
            "unknown key \"port\" in [MQTT]: use broker, username, password_file, tls, ca_file, "
            "topic, discovery, discovery_prefix, sensors, read_discovery, publish or max_age");
  // The host is the one value that was accepted, so everything else must equal a fresh
  // MqttSettings.
  MqttSettings expected;
  expected.host = "host";
  EXPECT_EQ(read.settings.mqtt, expected);
}

// Where the build has no TLS, "tls = on" publishes nothing rather than
// sending in the clear.
TEST(MqttSettings, TlsWhereTheBuildHasNone) {
  const SettingsRead read = read_settings_text("[MQTT]\nbroker = host\ntls = on\n");
  // A given build runs one of these branches, so both kinds of build are needed to exercise the
  // whole test.
  if (kMqttTls) {
    EXPECT_TRUE(read.problems.empty());
    EXPECT_TRUE(read.settings.mqtt.enabled());
  } else {
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0].line, 3u);
    EXPECT_NE(read.problems[0].text.find("has no TLS, so nothing is published"), std::string::npos);
    EXPECT_FALSE(read.settings.mqtt.enabled());
  }
}

}  // namespace
}  // namespace tolvek
