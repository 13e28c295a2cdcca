// Sensors other publishers announce through Home Assistant's MQTT discovery.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt/announcement.hpp"
#include "mqtt/discovery_config.hpp"
#include "mqtt/publication.hpp"

namespace tolvek {
namespace {

// Home Assistant's default discovery prefix, used wherever a test gives no other.
constexpr const char* kPrefix = "homeassistant";

// Moves the prefix to the end so that it can have a default. The tests tell three outcomes apart:
// an announcement, nothing with an empty problem for a message that is none of our concern, and
// nothing with a problem text for a config that should be readable but isn't.
std::optional<Announcement> read(const std::string& topic, const std::string& payload,
                                 std::string& problem, const char* prefix = kPrefix) {
  return read_announcement(prefix, topic, payload, problem);
}

TEST(ReadAnnouncement, TakesTheConfigsOfCommonPublishers) {
  // A row with an empty story continues the one above it. The base "~" is resolved after the whole
  // object is known, since it may come last: "~/state" with "livingroom/sensor/co2" gives
  // "livingroom/sensor/co2/state". In the last row the later "device" replaces the earlier "dev"
  // as a whole, so the name "Old" is gone and the expected name is empty.
  const struct {
    const char* story;
    const char* topic;
    std::string payload;
    // In order: field, unique id, first device identifier, device name, state topic with its base
    // filled in, value template, unit. A key that is absent or null gives an empty string.
    Announcement expected;
  } cases[] = {
      {"full keys, identifiers as a list, other templates and names nested deeper",
       "homeassistant/sensor/0x00158d0001a2b3c4/co2/config",
       R"({"device":{"identifiers":["zigbee2mqtt_0x00158d0001a2b3c4"],"manufacturer":"Acme",)"
       R"("model":"AQ 2","name":"Office air","sw_version":"1.2"},)"
       R"("device_class":"carbon_dioxide","state_class":"measurement",)"
       R"("state_topic":"zigbee2mqtt/Office air","unique_id":"0x00158d0001a2b3c4_co2_zigbee2mqtt",)"
       R"("unit_of_measurement":"ppm","value_template":"{{ value_json.co2 }}",)"
       R"("availability":[{"topic":"zigbee2mqtt/bridge/state","value_template":"{{ x }}"}],)"
       R"("origin":{"name":"bridge","sw":"1.35"},"object_id":"office_air_co2"})",
       {AnnouncedField::co2, "0x00158d0001a2b3c4_co2_zigbee2mqtt", "zigbee2mqtt_0x00158d0001a2b3c4",
        "Office air", "zigbee2mqtt/Office air", "{{ value_json.co2 }}", "ppm"}},
      {"abbreviated keys, the base given last, one identifier as text",
       "homeassistant/sensor/livingroom/livingroom_co2/config",
       R"({"dev_cla":"carbon_dioxide","unit_of_meas":"ppm","stat_cla":"measurement",)"
       R"("name":"CO2","stat_t":"~/state","avty_t":"livingroom/status",)"
       R"("json_attr_t":"~/attributes","uniq_id":"ESPsensorco2",)"
       R"("dev":{"ids":"a0b1c2d3e4f5","name":"livingroom","sw":"2024.4.1","mdl":"esp32dev",)"
       R"("mf":"espressif"},"~":"livingroom/sensor/co2"})",
       {AnnouncedField::co2, "ESPsensorco2", "a0b1c2d3e4f5", "livingroom",
        "livingroom/sensor/co2/state", "", "ppm"}},
      {"the base at the end of a topic; no device",
       "homeassistant/sensor/t1/config",
       R"({"~":"kitchen","stat_t":"sensors/~","dev_cla":"temperature","uniq_id":"t1",)"
       R"("unit_of_meas":"°F"})",
       {AnnouncedField::temperature, "t1", "", "", "sensors/kitchen", "", "°F"}},
      {"\"~\" alone is the base; a \"~\" inside a topic stays",
       "homeassistant/sensor/n/h1/config",
       R"({"~":"a/b","stat_t":"~","dev_cla":"humidity","uniq_id":"h1","unit_of_meas":"%"})",
       {AnnouncedField::humidity, "h1", "", "", "a/b", "", "%"}},
      {"",
       "homeassistant/sensor/n/h2/config",
       R"({"~":"a/b","stat_t":"x~y","dev_cla":"humidity","uniq_id":"h2"})",
       {AnnouncedField::humidity, "h2", "", "", "x~y", "", ""}},
      {"both pressure classes; a device without a name",
       "homeassistant/sensor/p1/config",
       R"({"stat_t":"p/1","dev_cla":"atmospheric_pressure","uniq_id":"p1","unit_of_meas":"inHg",)"
       R"("dev":{"ids":["dev-p","second"]}})",
       {AnnouncedField::pressure, "p1", "dev-p", "", "p/1", "", "inHg"}},
      {"",
       "homeassistant/sensor/p2/config",
       R"({"stat_t":"p/2","dev_cla":"pressure","uniq_id":"p2","unit_of_meas":"kPa"})",
       {AnnouncedField::pressure, "p2", "", "", "p/2", "", "kPa"}},
      {"battery; null counts as absent",
       "homeassistant/sensor/b1/config",
       R"({"stat_t":"b/1","dev_cla":"battery","uniq_id":"b1","unit_of_meas":null,)"
       R"("val_tpl":null,"dev":{"ids":[],"name":null}})",
       {AnnouncedField::battery, "b1", "", "", "b/1", "", ""}},
      {"a key given twice counts as its last, under either name",
       "homeassistant/sensor/d/config",
       R"({"state_topic":"first","stat_t":"second","dev_cla":"temperature","uniq_id":"d",)"
       R"("dev":{"ids":["old"],"name":"Old"},"device":{"identifiers":"new"}})",
       {AnnouncedField::temperature, "d", "new", "", "second", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    SCOPED_TRACE(c.story);
    // Filled beforehand, so the check below fails unless a successful read clears the problem of
    // an earlier one.
    std::string problem = "left over";
    EXPECT_EQ(read(c.topic, c.payload, problem), c.expected);
    EXPECT_EQ(problem, "");
  }

  // Any discovery prefix, with levels of its own.
  std::string problem;
  // With a prefix of two levels, "sensor" is the third level of the topic instead of the second,
  // so levels can't be counted from the front without regard to the prefix.
  const auto custom =
      read("my/ha/sensor/x/config", R"({"stat_t":"s","dev_cla":"carbon_dioxide","uniq_id":"x"})",
           problem, "my/ha");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->state_topic, "s");
}

TEST(ReadAnnouncement, IgnoresWhatAnnouncesNoSensorWeRead) {
  // A config that is fine in itself, so the rows using it are turned down for their topic alone.
  // "homeassistant2" is among them because it begins with the prefix without being the same level.
  const std::string co2 = R"({"stat_t":"s","dev_cla":"carbon_dioxide","uniq_id":"u"})";
  const struct {
    const char* topic;
    std::string payload;
  } cases[] = {
      {"homeassistant/sensor/n/o/config",
       R"({"stat_t":"s","dev_cla":"illuminance","uniq_id":"u"})"},
      {"homeassistant/sensor/n/o/config", R"({"stat_t":"s","uniq_id":"u","unit_of_meas":"ppm"})"},
      {"homeassistant/sensor/n/o/config", R"({"dev_cla":["carbon_dioxide"],"stat_t":"s"})"},
      // Another class needs none of what we read.
      {"homeassistant/sensor/n/o/config", R"({"dev_cla":"signal_strength"})"},
      // A removed entity.
      {"homeassistant/sensor/n/o/config", ""},
      // Not a sensor's config.
      {"homeassistant/binary_sensor/n/o/config", co2},
      {"homeassistant/sensor/n/o/state", co2},
      {"homeassistant/sensor/a/b/c/config", co2},
      {"homeassistant/sensor//o/config", co2},
      {"homeassistant/sensor/config", co2},
      {"homeassistant2/sensor/o/config", co2},
      {"other/sensor/o/config", co2},
  };
  // The device class decides before the other keys are missed: the signal_strength row has neither
  // state topic nor unique id, and the row with a list as its class has no unique id, yet both
  // must pass without a problem.
  for (const auto& c : cases) {
    std::string problem = "left over";
    EXPECT_EQ(read(c.topic, c.payload, problem), std::nullopt) << c.topic << " " << c.payload;
    EXPECT_EQ(problem, "") << c.topic << " " << c.payload;
  }
}

// Every computer's own configs come back from the broker: none is taken in,
// wherever it is heard, and none is a problem.
TEST(ReadAnnouncement, RefusesTolvekTraysOwnConfigs) {
  Settings settings;
  settings.mqtt.host = "broker";
  settings.mqtt.sensors = PublishedSensors::all;
  const std::vector<SensorPublication> sensors{{{"D4:CA:6E:11:22:01", false}, "{\"co2\":500}"},
                                               {{"D4:CA:6E:11:22:02", true}, "{\"co2\":600}"}};
  // A second prefix shows that the refusal doesn't depend on the default one.
  for (const char* prefix : {"homeassistant", "ha"}) {
    settings.mqtt.discovery_prefix = prefix;
    // The list holds more than discovery configs. Each message goes through read first; those
    // outside the prefix, such as states, are then skipped because the relayed topic makes sense
    // for configs alone.
    const auto messages = retained_messages(settings, {"tolvek-desk-0123abcd", "desk"}, sensors);
    int configs = 0;
    for (const auto& m : messages) {
      SCOPED_TRACE(m.topic);
      std::string problem;
      EXPECT_EQ(read(m.topic, m.payload, problem, prefix), std::nullopt);
      EXPECT_EQ(problem, "");
      if (!m.topic.starts_with(std::string(prefix) + "/")) continue;
      // Heard under a topic anyone could choose, a config is still ours.
      EXPECT_EQ(read(std::string(prefix) + "/sensor/relay/x/config", m.payload, problem, prefix),
                std::nullopt);
      EXPECT_EQ(problem, "");
      // Adds 1 for a sensor config and 0 for a config of another component, which is still checked
      // above but not counted.
      configs += m.topic.find("/sensor/") != std::string::npos;
    }
    EXPECT_EQ(configs, 6 + 2);  // every field of a Sensor, CO2 and signal of a Dorvit
  }

  // The same config under other ids is read: what refuses ours is the ids.
  settings.mqtt.discovery_prefix = kPrefix;
  // The first config is the CO2 one, as the expected announcement below shows.
  const auto config = discovery_configs(settings.mqtt, {"D4:CA:6E:11:22:01"}, "D4_CA", "Desk")[0];
  std::string renamed = config.payload;
  // The loop ends because "other_" doesn't contain the text searched for. The state topic
  // "tolvek/D4_CA/state" keeps its name, as a slash and not an underscore follows there, so the
  // accepted config still points at our own topic.
  for (std::size_t at; (at = renamed.find("tolvek_")) != std::string::npos;)
    renamed.replace(at, 7, "other_");
  std::string problem;
  const auto other = read(config.topic, renamed, problem);
  ASSERT_TRUE(other) << problem;
  EXPECT_EQ(*other, (Announcement{AnnouncedField::co2, "other_D4_CA_co2", "other_D4_CA", "Desk",
                                  "tolvek/D4_CA/state", "{{ value_json.co2 }}", "ppm"}));
  std::string only_unique_id = renamed;
  // Puts our mark back into the unique id and leaves the device identifier renamed, to show that
  // one of the two is enough for a refusal. The 6 is the length of "other_".
  only_unique_id.replace(only_unique_id.find("other_D4_CA_co2"), 6, "tolvek_");
  EXPECT_EQ(read(config.topic, only_unique_id, problem), std::nullopt);
  std::string only_device = renamed;
  // The reverse case, with the mark in the device identifier. Adding 2 steps over the bracket and
  // the quote that the search text begins with.
  only_device.replace(only_device.find("[\"other_D4_CA\"]") + 2, 6, "tolvek_");
  EXPECT_EQ(read(config.topic, only_device, problem), std::nullopt);
}

// Arrays inside one another: a depth of 2 gives "[[]]".
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A config of exactly `size` bytes.
std::string config_of_size(std::size_t size) {
  const std::string head = R"({"stat_t":"s","dev_cla":"carbon_dioxide","uniq_id":"u","pad":")";
  // The 2 stands for the closing quote and brace. The head has 62 bytes, so a size of 100 takes 36
  // fill characters: 62 + 36 + 2. A size below 64 would wrap round in the unsigned subtraction.
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST(ReadAnnouncement, SaysWhyAConfigCantBeRead) {
  const std::string topic = "homeassistant/sensor/node/obj/config";
  // Gives a payload a class we read and a unique id, so that the fault under test is what remains
  // to be reported.
  const std::string good_keys = R"("dev_cla":"carbon_dioxide","uniq_id":"u")";
  const struct {
    std::string payload;
    // A part of the expected message. An unreadable key is reported under the name the publisher
    // used, stat_t or state_topic, whereas an absent, null or empty one is reported under the full
    // name.
    const char* why;
  } cases[] = {
      {"{", "is not JSON"},
      {"not json", "is not JSON"},
      {R"({"stat_t":"s",)" + good_keys + "} trailing", "is not JSON"},
      {"{\"stat_t\":\"\xC3(\"," + good_keys + "}", "is not JSON"},  // not UTF-8
      {"[]", "is not a JSON object"},
      {"\"text\"", "is not a JSON object"},
      {"42", "is not a JSON object"},
      {"{" + good_keys + "}", "has no state_topic"},
      {R"({"stat_t":"",)" + good_keys + "}", "has no state_topic"},
      {R"({"stat_t":null,)" + good_keys + "}", "has no state_topic"},
      {R"({"stat_t":"s","dev_cla":"carbon_dioxide"})", "has no unique_id"},
      {R"({"stat_t":"s","dev_cla":"carbon_dioxide","unique_id":""})", "has no unique_id"},
      {R"({"stat_t":5,)" + good_keys + "}", "has an unreadable stat_t"},
      {R"({"state_topic":{"t":"s"},)" + good_keys + "}", "has an unreadable state_topic"},
      {R"({"stat_t":"s","val_tpl":["x"],)" + good_keys + "}", "has an unreadable val_tpl"},
      {R"({"stat_t":"s","dev":"box",)" + good_keys + "}", "has an unreadable dev"},
      {R"({"stat_t":"s","dev":{"ids":[7]},)" + good_keys + "}", "has an unreadable ids"},
      {R"({"stat_t":"s","dev":{"identifiers":{"a":1}},)" + good_keys + "}",
       "has an unreadable identifiers"},
      {R"({"stat_t":"~/state",)" + good_keys + "}", "gives no \"~\""},
      {R"({"stat_t":"a/+/b",)" + good_keys + "}", "can't be subscribed to"},
      {R"({"stat_t":"a/#",)" + good_keys + "}", "can't be subscribed to"},
      {R"({"~":"home/#","stat_t":"~/s",)" + good_keys + "}", "can't be subscribed to"},
      {R"({"stat_t":"a\u0000b",)" + good_keys + "}", "can't be subscribed to"},
      {R"({"stat_t":"s","dev":{"name":"a\u0000b"},)" + good_keys + "}", "NUL"},
      {"{\"stat_t\":\"s\",\"x\":" + nested(kMaxDiscoveryConfigDepth) + "," + good_keys + "}",
       "nested deeper than 32"},
      {"{\"x\":" + nested(20000) + "}", "nested deeper than 32"},
      {config_of_size(kMaxDiscoveryConfigSize + 1), "larger than 64 KiB"},
  };
  // The row with 20000 arrays has no device class and would otherwise be ignored in silence, so
  // depth has to be judged before class. At some 40 KB it stays under the size limit, which leaves
  // depth as the reason.
  for (const auto& c : cases) {
    // Keeps a failure report short, as one payload is larger than 64 KiB.
    const std::string shown = c.payload.substr(0, 80);
    std::string problem;
    EXPECT_EQ(read(topic, c.payload, problem), std::nullopt) << shown;
    EXPECT_NE(problem.find("\"" + topic + "\""), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.why), std::string::npos) << shown << "\n" << problem;
  }

  // Just within the limits.
  std::string problem;
  // The size limit is inclusive: exactly this many bytes pass, and one more is refused in the
  // table above.
  EXPECT_TRUE(read(topic, config_of_size(kMaxDiscoveryConfigSize), problem)) << problem;
  // The object itself counts as a level. With the limit of 32 named in the message, 31 arrays
  // inside it make 32 and pass, while 32 arrays make 33 and are refused above.
  EXPECT_TRUE(read(
      topic,
      "{\"stat_t\":\"s\",\"x\":" + nested(kMaxDiscoveryConfigDepth - 1) + "," + good_keys + "}",
      problem))
      << problem;
}

TEST(ReadAnnouncement, AProblemShowsTheTopicSafely) {
  // An escape character that could recolour a terminal, in a topic of 239 bytes. The message must
  // replace the one and shorten the other.
  std::string topic =
      "homeassistant/sensor/\x1b[31mred/" + std::string(200, 'a') + "\xC3\xA9/config";
  std::string problem;
  EXPECT_EQ(read(topic, "{", problem), std::nullopt);
  EXPECT_EQ(problem.find('\x1b'), std::string::npos) << problem;
  // The control character becomes a question mark and the printable text after it stays, so the
  // topic can still be recognised.
  EXPECT_NE(problem.find("?[31mred/aaa"), std::string::npos) << problem;
  // Less than the topic's own length, so this can't hold unless the topic was cut.
  EXPECT_LT(problem.size(), 200u) << problem;

  // Cut before a character that would be split.
  topic = "homeassistant/sensor/n/" + std::string(96, 'a') + "\xC3\xA9/config";
  read(topic, "{", problem);
  EXPECT_NE(problem.find("/" + std::string(96, 'a') + "...\""), std::string::npos) << problem;
}

}  // namespace
}  // namespace tolvek
