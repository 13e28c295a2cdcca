// The listener that turns what the broker says into the monitor's broker
// sensors. Discovery configs come from a stand-in reader here, so that the
// listener's handling of announcements is tested apart from reading them.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "mqtt/broker_listener.hpp"
#include "platform/text_encoding.hpp"

namespace tolvek {
namespace {

// Sets just the key and the main topic. The name stays empty, so sensors made from these sections
// are expected with "" as their name.
SensorSection broker_section(std::string key, std::string topic) {
  SensorSection section;
  section.key = std::move(key);
  section.mqtt = std::move(topic);
  return section;
}

// The lambdas below capture this fixture by address, so it has to outlive the listener and stay
// where it is; each test declares it first. In return a test can change the clock, the configs or
// the problem between two calls, and the listener sees the change at once.
struct Fixture {
  // Starts above 0, because a heard_at of 0 is what a sensor has before its first message.
  double now = 100;
  // Announcements by config topic; an absent topic is read as nothing.
  std::map<std::string, Announcement, std::less<>> configs;
  std::string config_problem;

  // Builds the listener from three parts: the settings, a clock and a reader of discovery configs.
  // The reader looks the topic up in configs and doesn't parse the payload, so tests can send "{}"
  // for any config.
  BrokerListener listener(const Settings& settings) {
    return BrokerListener(
        settings, [this] { return now; },
        [this](std::string_view, std::string_view topic, std::string_view payload,
               std::string& problem) -> std::optional<Announcement> {
          // Set on each call, even when an announcement is then found. A test that is done with a
          // problem has to clear it before the next config is heard.
          problem = config_problem;
          const auto found = configs.find(topic);
          // An empty payload yields nothing even while the topic is still in configs, so a test
          // can remove an entity by sending "" without touching the map.
          if (payload.empty() || found == configs.end()) return std::nullopt;
          return found->second;
        });
  }
};

// Makes what the reader would return for one entity. An empty device means the entity belongs to
// none, and then the device name is empty too, rather than "Device " with nothing after it.
Announcement announced(AnnouncedField field, std::string unique_id, std::string device,
                       std::string state_topic, std::string value_template = {},
                       std::string unit = {}) {
  Announcement a;
  a.field = field;
  a.unique_id = std::move(unique_id);
  // Copied, not moved, since the next line still reads device.
  a.device_id = device;
  a.device_name = device.empty() ? "" : "Device " + device;
  a.state_topic = std::move(state_topic);
  a.value_template = std::move(value_template);
  a.unit = std::move(unit);
  return a;
}

TEST(BrokerListener, SectionsTopicsAndReadings) {
  Settings settings;
  // This sensor has no broker topic, so it must give neither a filter nor a broker sensor: four
  // sections go in, three sensors come out.
  settings.sensors.push_back({"AA:BB:CC:DD:EE:01", "From the file", true});
  SensorSection office = broker_section("office", "zigbee2mqtt/Office CO2");
  office.name = "Office";
  settings.sensors.push_back(office);
  SensorSection esp = broker_section("esp", "esphome/co2/state");
  // Temperature and humidity come on topics of their own here, which are subscribed to besides the
  // main one and merged into the same sensor.
  esp.mqtt_temperature_topic = "esphome/temperature/state";
  esp.mqtt_humidity_topic = "esphome/humidity/state";
  settings.sensors.push_back(esp);
  SensorSection nested = broker_section("nested", "custom/air");
  // The CO2 lies inside an object. Other fields are then looked for beside it, in that same
  // object.
  nested.mqtt_co2_path = "air.co2";
  settings.sensors.push_back(nested);

  Fixture fixture;
  BrokerListener listener = fixture.listener(settings);
  // Filters follow the order of the sections, and within a section the main topic comes before
  // those of single fields.
  EXPECT_EQ(listener.filters(),
            (std::vector<std::string>{"zigbee2mqtt/Office CO2", "esphome/co2/state",
                                      "esphome/temperature/state", "esphome/humidity/state",
                                      "custom/air"}));
  // wanted() holds topics learned from announcements, not those of sections, and nothing has been
  // announced.
  EXPECT_TRUE(listener.wanted().empty());
  EXPECT_TRUE(listener.problems().empty());

  // Before anything is heard: each section, in order, without a reading.
  auto sensors = listener.latest();
  ASSERT_EQ(sensors->size(), 3u);
  EXPECT_EQ((*sensors)[0], (BrokerSensor{"office", "Office", {}, 0}));
  EXPECT_EQ((*sensors)[1].key, "esp");
  EXPECT_EQ((*sensors)[2].key, "nested");

  listener.heard("zigbee2mqtt/Office CO2", R"({"co2":812,"temperature":21.5,"battery":90})", true);
  fixture.now = 105;
  // The temperature arrives before the CO2 and has to survive it: the two messages build one
  // reading.
  listener.heard("esphome/temperature/state", "22.25", false);
  listener.heard("esphome/co2/state", "640", false);
  // Not a number, so the humidity stays empty while the sensor's other fields are kept.
  listener.heard("esphome/humidity/state", "unavailable", false);
  listener.heard("custom/air", R"({"air":{"co2":"1200","humidity":50}})", false);
  sensors = listener.latest();
  ASSERT_EQ(sensors->size(), 3u);
  // The reading's values are in the order CO2, temperature, humidity, pressure, battery. This
  // sensor was heard while the clock stood at 100, the other two at 105.
  EXPECT_EQ((*sensors)[0], (BrokerSensor{"office", "Office", {812, 21.5, {}, {}, 90}, 100}));
  EXPECT_EQ((*sensors)[1], (BrokerSensor{"esp", "", {640, 22.25, {}, {}, {}}, 105}));
  EXPECT_EQ((*sensors)[2], (BrokerSensor{"nested", "", {1200, {}, 50, {}, {}}, 105}));

  // A JSON object replaces the whole reading; a number at the main topic
  // leaves the fields that have topics of their own alone.
  fixture.now = 110;
  // The earlier 21.5 degrees and 90 % battery must go, as this object doesn't repeat them.
  listener.heard("zigbee2mqtt/Office CO2", R"({"co2":815})", false);
  // A JSON string holding a number counts as that number. The 22.25 heard at 105 stays, but
  // heard_at moves to 110 for the whole sensor.
  listener.heard("esphome/co2/state", R"("650")", false);
  sensors = listener.latest();
  EXPECT_EQ((*sensors)[0], (BrokerSensor{"office", "Office", {815, {}, {}, {}, {}}, 110}));
  EXPECT_EQ((*sensors)[1], (BrokerSensor{"esp", "", {650, 22.25, {}, {}, {}}, 110}));

  // What can't be read says there is no reading, without making it look fresh.
  fixture.now = 120;
  listener.heard("zigbee2mqtt/Office CO2", "garbage", false);
  // The clock says 120, yet heard_at stays at 110, the time of the last message that gave a value.
  EXPECT_EQ((*listener.latest())[0], (BrokerSensor{"office", "Office", {}, 110}));

  // Topics nobody asked for change nothing.
  const auto before = listener.latest();
  listener.heard("zigbee2mqtt/Kitchen", R"({"co2":999})", false);
  // Compares the snapshot pointers, so even a new snapshot with equal contents would fail here.
  EXPECT_EQ(listener.latest(), before);
}

// Readers can compare snapshot pointers to learn whether anything changed. So a repeated reading
// must keep the pointer, except that heard_at has to be brought up to date once kHeardAtStep has
// passed.
TEST(BrokerListener, SnapshotReplacedOnlyWhenAReadingChanges) {
  Settings settings;
  settings.sensors.push_back(broker_section("office", "z/office"));
  Fixture fixture;
  BrokerListener listener = fixture.listener(settings);
  const auto empty = listener.latest();
  listener.heard("z/office", R"({"co2":800})", false);
  const auto first = listener.latest();
  EXPECT_NE(first, empty);
  EXPECT_EQ((*first)[0].heard_at, 100);

  // The same reading again, soon: the very same snapshot.
  fixture.now = 100 + kHeardAtStep - 1;
  // Heard kHeardAtStep - 1 after the stored time of 100, one short of the step.
  listener.heard("z/office", R"({"co2":800})", false);
  EXPECT_EQ(listener.latest(), first);
  // The same reading much later: the snapshot says when it was heard.
  fixture.now = 100 + kHeardAtStep;
  // Exactly kHeardAtStep after 100: the bound itself already counts as much later.
  listener.heard("z/office", R"({"co2":800})", false);
  ASSERT_NE(listener.latest(), first);
  EXPECT_EQ((*listener.latest())[0].heard_at, 100 + kHeardAtStep);
  // A new value at once.
  const auto second = listener.latest();
  // Just 1 after the last snapshot, far from the next step in heard_at, so the new snapshot is due
  // to the changed value alone.
  fixture.now += 1;
  listener.heard("z/office", R"({"co2":801})", false);
  EXPECT_NE(listener.latest(), second);
  EXPECT_EQ(*(*listener.latest())[0].reading.co2, 801);
  // The snapshot a reader holds never changes under it.
  EXPECT_EQ(*(*first)[0].reading.co2, 800);
}

// Six sections, five problems, two sensors. A bad main topic or CO2 path drops its section, while
// a bad topic for a single field costs just that topic.
TEST(BrokerListener, TopicsThatCantBeReadAreSaidOnce) {
  Settings settings;
  settings.mqtt.topic = "tolvek";
  settings.sensors.push_back(broker_section("wild", "zigbee2mqtt/+"));
  settings.sensors.push_back(broker_section("all", "#"));
  // Lies under this program's own topic, "tolvek", so it is refused although it has no wildcard.
  settings.sensors.push_back(broker_section("own", "tolvek/other-computer/sensor"));
  SensorSection bad_path = broker_section("path", "z/path");
  // The empty level between the two dots makes the path unreadable. The section goes as a whole,
  // so "z/path" is not among the filters.
  bad_path.mqtt_co2_path = "air..co2";
  settings.sensors.push_back(bad_path);
  SensorSection bad_field = broker_section("field", "z/field");
  // The wildcard is in the battery's topic, so the section itself stays and "z/field" is still
  // listened to.
  bad_field.mqtt_battery_topic = "z/+/battery";
  settings.sensors.push_back(bad_field);
  // Begins with the same letters as "tolvek" but is another topic level, so it must be accepted:
  // the comparison has to end at a level's boundary.
  settings.sensors.push_back(broker_section("tolvekish", "tolvek2/x"));

  Fixture fixture;
  BrokerListener listener = fixture.listener(settings);
  EXPECT_EQ(listener.filters(), (std::vector<std::string>{"z/field", "tolvek2/x"}));
  const auto problems = listener.problems();
  // One for each refused topic or path, in the order of the sections, which is what the indexes
  // below rely on.
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_NE(problems[0].find("[Sensor wild]"), std::string::npos);
  EXPECT_NE(problems[3].find("air..co2"), std::string::npos);
  EXPECT_NE(problems[4].find("z/+/battery"), std::string::npos);
  // Taking the problems empties the list, so a second call has nothing to say.
  EXPECT_TRUE(listener.problems().empty());
  ASSERT_EQ(listener.latest()->size(), 2u);

  // This program's own topics are never read.
  listener.heard("tolvek/other-computer/sensor", "800", false);
  EXPECT_EQ((*listener.latest())[0].reading, BrokerReading{});
}

// The sections alone fill the limit exactly, which is no problem yet. The announced sensor would
// be the 65th: it is left out, its topic isn't wanted, and hearing it twice still gives one line.
TEST(BrokerListener, AtMost64Sensors) {
  Settings settings;
  for (int i = 0; i < 64; ++i) {
    settings.sensors.push_back(broker_section("s" + std::to_string(i), "z/" + std::to_string(i)));
  }
  settings.mqtt.read_discovery = true;
  Fixture fixture;
  fixture.configs["homeassistant/sensor/extra/co2/config"] =
      announced(AnnouncedField::co2, "extra", "dev", "extra/state");
  BrokerListener listener = fixture.listener(settings);
  EXPECT_TRUE(listener.problems().empty());
  listener.heard("homeassistant/sensor/extra/co2/config", "{}", true);
  listener.heard("homeassistant/sensor/extra/co2/config", "{}", true);
  EXPECT_EQ(listener.latest()->size(), 64u);
  EXPECT_TRUE(listener.wanted().empty());
  const auto problems = listener.problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("More than 64"), std::string::npos);
}

// A home announces many thermometers; they must not crowd out the CO2
// sensors heard later, nor a CO2 sensor's own thermometer heard before it.
TEST(BrokerListener, ManyOtherAnnouncementsDontCrowdOutCo2Sensors) {
  Settings settings;
  settings.mqtt.read_discovery = true;
  Fixture fixture;
  // The CO2 sensor's own thermometer. The map is walked in the order of its keys and "desk" sorts
  // before "room", so this one is heard first and is among those kept when the limit of 1024 is
  // reached.
  fixture.configs["homeassistant/sensor/desk/t/config"] =
      announced(AnnouncedField::temperature, "desk-t", "desk", "desk/t");
  for (int i = 0; i < 2000; ++i) {
    const std::string id = "room" + std::to_string(i);
    fixture.configs["homeassistant/sensor/" + id + "/config"] =
        announced(AnnouncedField::temperature, id, id, id + "/t");
  }
  fixture.configs["homeassistant/sensor/desk/co2/config"] =
      announced(AnnouncedField::co2, "desk-co2", "desk", "desk/co2");
  BrokerListener listener = fixture.listener(settings);
  for (const auto& [topic, announcement] : fixture.configs) {
    // The CO2 config is held back until after the loop, so it arrives when 2001 thermometers have
    // been announced already.
    if (announcement.field != AnnouncedField::co2) listener.heard(topic, "{}", true);
  }
  listener.heard("homeassistant/sensor/desk/co2/config", "{}", true);
  // None of the rooms has a CO2 sensor, so their topics aren't wanted. The desk's thermometer is
  // found again by its device, "desk".
  EXPECT_EQ(listener.wanted(), (std::vector<std::string>{"desk/co2", "desk/t"}));
  listener.heard("desk/t", "19.5", false);
  listener.heard("desk/co2", "700", false);
  ASSERT_EQ(listener.latest()->size(), 1u);
  EXPECT_EQ((*listener.latest())[0].reading, (BrokerReading{700, 19.5, {}, {}, {}}));
  const auto problems = listener.problems();
  // Some 977 announcements go past the limit, yet they share one line.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("More than 1024 temperature"), std::string::npos);
}

TEST(BrokerListener, AnnouncedSensors) {
  Settings settings;
  settings.sensors.push_back(broker_section("office", "z/office"));
  settings.mqtt.read_discovery = true;
  // A prefix other than the default, to show that the filters and the matching of config topics
  // both follow the setting.
  settings.mqtt.discovery_prefix = "ha";

  Fixture fixture;
  const std::string kitchen_co2 = "ha/sensor/kitchen/co2/config";
  const std::string kitchen_temperature = "ha/sensor/kitchen/temperature/config";
  const std::string kitchen_pressure = "ha/sensor/kitchen_pressure/config";
  const std::string lonely_humidity = "ha/sensor/other/humidity/config";
  const std::string hall_co2 = "ha/sensor/hall/co2/config";
  // Both kitchen entities read the same state topic, and their templates pick different values
  // from it. One uses dots, the other brackets and a float filter, and both forms must be
  // understood.
  fixture.configs[kitchen_co2] =
      announced(AnnouncedField::co2, "kitchen-co2", "kitchen", "tasmota/tele/kitchen/SENSOR",
                "{{ value_json.SCD40.CarbonDioxide }}", "ppm");
  fixture.configs[kitchen_temperature] =
      announced(AnnouncedField::temperature, "kitchen-t", "kitchen", "tasmota/tele/kitchen/SENSOR",
                "{{ value_json['SCD40']['Temperature'] | float(0) }}", "°F");
  fixture.configs[kitchen_pressure] =
      announced(AnnouncedField::pressure, "kitchen-p", "kitchen", "kitchen/pressure", "", "kPa");
  // A device without a CO2 entity makes no sensor, so this topic must not be wanted.
  fixture.configs[lonely_humidity] =
      announced(AnnouncedField::humidity, "other-h", "other", "other/humidity");
  // Without a device there is nothing to join it with other entities, but CO2 alone is enough for
  // a sensor.
  fixture.configs[hall_co2] = announced(AnnouncedField::co2, "hall-co2", "", "hall/co2");

  BrokerListener listener = fixture.listener(settings);
  EXPECT_EQ(listener.filters(),
            (std::vector<std::string>{"z/office", "ha/sensor/+/config", "ha/sensor/+/+/config"}));

  // Heard in this order: the hall first, so it comes first after the sections.
  listener.heard(hall_co2, "{}", true);
  // Heard before the kitchen's CO2 entity, so it has to be kept until that one arrives. The sensor
  // takes its place in the list from its CO2, after the hall.
  listener.heard(kitchen_temperature, "{}", true);
  listener.heard(lonely_humidity, "{}", true);
  listener.heard(kitchen_co2, "{}", true);
  listener.heard(kitchen_pressure, "{}", true);
  // Not ours to read: another component, deeper or shallower than discovery topics.
  listener.heard("ha/binary_sensor/x/config", "{}", true);
  listener.heard("ha/sensor/a/b/c/config", "{}", true);
  // In alphabetical order, with the topic the two kitchen entities share listed once.
  EXPECT_EQ(listener.wanted(), (std::vector<std::string>{"hall/co2", "kitchen/pressure",
                                                         "tasmota/tele/kitchen/SENSOR"}));

  listener.heard("tasmota/tele/kitchen/SENSOR",
                 R"({"SCD40":{"CarbonDioxide":720,"Temperature":71.6},"TempUnit":"C"})", false);
  // Moved on between the kitchen's two topics, to show that its heard_at follows the latest of
  // them.
  fixture.now = 101;
  listener.heard("kitchen/pressure", "101.3", false);
  listener.heard("other/humidity", "50", false);
  auto sensors = listener.latest();
  ASSERT_EQ(sensors->size(), 3u);
  EXPECT_EQ((*sensors)[0].key, "office");
  // An announced sensor has its unique_id as key, and is listed with an empty reading until its
  // topic is heard.
  EXPECT_EQ((*sensors)[1], (BrokerSensor{"hall-co2", "", {}, 0}));
  ASSERT_TRUE((*sensors)[2].reading.temperature);
  // The announced unit is °F, which counts over the payload's TempUnit of C: (71.6 - 32) / 1.8 =
  // 22.
  EXPECT_NEAR(*(*sensors)[2].reading.temperature, 22, 0.01);
  EXPECT_EQ((*sensors)[2].key, "kitchen-co2");
  EXPECT_EQ((*sensors)[2].name, "Device kitchen");
  EXPECT_EQ((*sensors)[2].reading.co2, 720);
  // Announced in kPa: 101.3 * 10 = 1013.
  EXPECT_NEAR(*(*sensors)[2].reading.pressure, 1013, 0.01);
  EXPECT_EQ((*sensors)[2].reading.humidity, std::nullopt);
  EXPECT_EQ((*sensors)[2].heard_at, 101);
  EXPECT_TRUE(listener.problems().empty());

  // A removed entity (an empty config) takes its field, or its sensor, away.
  listener.heard(kitchen_pressure, "", true);
  EXPECT_EQ((*listener.latest())[2].reading.pressure, std::nullopt);
  // The hall had just its CO2, so the whole sensor goes and the list shrinks from three to two.
  // Its topic is no longer wanted, nor is that of the removed pressure.
  listener.heard(hall_co2, "", true);
  ASSERT_EQ(listener.latest()->size(), 2u);
  EXPECT_EQ(listener.wanted(), (std::vector<std::string>{"tasmota/tele/kitchen/SENSOR"}));
}

// Four lines are expected, from the strange template, the own topic, the broken config and the odd
// one. The announcement that shares a section's key is left out without a word.
TEST(BrokerListener, AnnouncementsThatCantBeReadAreLeftOutAndSaidOnce) {
  Settings settings;
  settings.sensors.push_back(broker_section("office", "z/office"));
  settings.mqtt.read_discovery = true;
  Fixture fixture;
  const std::string strange = "homeassistant/sensor/strange/config";
  const std::string own = "homeassistant/sensor/own/config";
  const std::string same_key = "homeassistant/sensor/office/config";
  const std::string broken = "homeassistant/sensor/broken/config";
  // The template calculates with the value instead of just picking it, so reading the plain field
  // would give a wrong number.
  fixture.configs[strange] = announced(AnnouncedField::co2, "strange", "", "strange/state",
                                       "{{ (value_json.co2 | float) * 1000 }}");
  // The topic setting is left at its default here, under which "tolvek/x/state" is one of this
  // program's own.
  fixture.configs[own] = announced(AnnouncedField::co2, "own", "", "tolvek/x/state");
  fixture.configs[same_key] = announced(AnnouncedField::co2, "office", "", "office/state");
  BrokerListener listener = fixture.listener(settings);
  for (int i = 0; i < 2; ++i) {
    listener.heard(strange, "{}", true);
    listener.heard(own, "{}", true);
    listener.heard(same_key, "{}", true);
  }
  // The topic is not in configs, so the reader now returns nothing along with a reason, and the
  // line is the config topic followed by that reason.
  fixture.config_problem = "not JSON";
  listener.heard(broken, "{", true);
  listener.heard(broken, "{", true);
  // What a publisher wrote can't break the line, or its UTF-8.
  const std::string odd = "homeassistant/sensor/odd/config";
  // The newline would split the line and \xff is not valid UTF-8; each is shown as "?", giving
  // "odd?id?". The template has text after its closing braces, so it is refused and quoted, with a
  // two-byte letter and a long tail to handle.
  fixture.configs[odd] = announced(AnnouncedField::co2, "odd\nid\xff", "", "odd/state",
                                   "{{ value_json.co2 }} \xc3\xa9" + std::string(80, 'x'));
  // Otherwise the reader would hand out "not JSON" together with the announcement.
  fixture.config_problem.clear();
  listener.heard(odd, "{}", true);
  const auto problems = listener.problems();
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[3].find_first_of("\n\r"), std::string::npos);
  EXPECT_TRUE(platform::is_utf8(problems[3])) << problems[3];
  EXPECT_NE(problems[3].find("odd?id?: value_template"), std::string::npos) << problems[3];
  EXPECT_NE(problems[0].find("strange: value_template"), std::string::npos);
  EXPECT_NE(problems[1].find("tolvek/x/state"), std::string::npos);
  EXPECT_EQ(problems[2], broken + ": not JSON");
  // A section's key comes before an announcement of the same id.
  ASSERT_EQ(listener.latest()->size(), 1u);
  // All of the CO2 entities above were refused, so no state topic may be asked for.
  EXPECT_TRUE(listener.wanted().empty());
}

// The link's thread hears while the monitor's takes snapshots and problems
// (a race here shows under the thread sanitizer).
TEST(BrokerListener, HeardOnOneThreadTakenOnAnother) {
  Settings settings;
  settings.sensors.push_back(broker_section("office", "z/office"));
  settings.mqtt.read_discovery = true;
  Fixture fixture;
  // Set before the thread starts and not written afterwards, as the listener reads the fixture on
  // the link's thread.
  fixture.config_problem = "unreadable";
  BrokerListener listener = fixture.listener(settings);
  std::atomic<bool> done = false;
  std::thread link([&] {
    for (int i = 0; i < 2000; ++i) {
      // Values rise by one from 400, so a reader that ever sees a smaller one has been given an
      // older snapshot.
      listener.heard("z/office", std::to_string(400 + i), false);
      listener.heard("homeassistant/sensor/n" + std::to_string(i % 300) + "/config", "{", true);
      (void)listener.wanted();
    }
    done = true;
  });
  std::size_t problems = 0;
  double last_co2 = 0;
  while (!done) {
    const auto sensors = listener.latest();
    // Before the first message there is no CO2, and the fallback makes the comparison below hold.
    const double co2 = (*sensors)[0].reading.co2.value_or(last_co2);
    EXPECT_GE(co2, last_co2);
    last_co2 = co2;
    // Each call takes the lines away, so the sum is the same however the calls fall between the
    // messages.
    problems += listener.problems().size();
  }
  link.join();
  // Picks up lines added after the loop's last call. The join before it makes sure that no more
  // can come.
  problems += listener.problems().size();
  EXPECT_EQ(problems, 256u);  // one per config topic, up to the bound on lines said
  // The last message was 400 + 1999.
  EXPECT_EQ((*listener.latest())[0].reading.co2, 2399);
}

}  // namespace
}  // namespace tolvek
