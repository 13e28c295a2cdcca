// The monitor's side of publishing: what it hands the MQTT link each cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicedata/broker_table.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/base/home.hpp"
#include "monitor/broker/mqtt_publishing.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "monitor/tray_menu.hpp"
#include "mqtt/publication.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::make_table;
using testing::RecordingIcon;
using testing::sensor_record;

DeviceRecord dorvit_record(std::int64_t co2) {
  DeviceRecord record(kRecordLength, RecordValue{std::int64_t{-50}});
  record[15] = std::int64_t{3000};
  record[16] = record[17] = record[18] = record[19] = std::int64_t{0};
  record[20] = co2;
  return record;
}

class MqttPublishing : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    homeDir = home_.path();
    // 2026-12-15T14:05:07+01:00
    fake().set_local_time(1797339907, 3600);
  }

  Settings with_broker() {
    Settings s;
    s.mqtt.host = "broker.lan";
    s.sensors = {{"AA:01", "Bedroom", true}, {"DD:02", "", true}};
    return s;
  }

  // One cycle: the table read, then what the monitor hands over.
  void cycle(DeviceTable table, bool fresh = true) {
    fake().advance(5);
    dict_devices.store(std::move(table));
    publish_readings(testing::monitor_state().publishing, testing::monitor_state().settings_notice,
                     fresh);
  }

  platform::MqttHandover last() {
    const auto handovers = fake().handovers();
    EXPECT_FALSE(handovers.empty());
    return handovers.empty() ? platform::MqttHandover{} : handovers.back();
  }
};

TEST_F(MqttPublishing, NothingWithoutABroker) {
  state.store("AA:01");
  for (int i = 0; i < 3; ++i) cycle(make_table({{"AA:01", sensor_record(1500)}}));
  EXPECT_TRUE(fake().journal().empty());
  EXPECT_TRUE(fake().handovers().empty());
}

TEST_F(MqttPublishing, EachCycleHandsOverWhatTheBrokerShouldHold) {
  settings.store(with_broker());
  // The hash that claimed the home: two computers or two homes on one
  // broker never share a client id.
  homeHash = "0123456789abcdef0123456789abcdef";
  cycle(make_table({{"AA:01", sensor_record(1500)}, {"DD:02", dorvit_record(812)}}));
  EXPECT_EQ(fake().journal(), (std::vector<std::string>{"mqtt start"}));

  auto h = last();
  // The status topic's name from the machine key and the home's hash; the
  // client id adds a random part of this start to it.
  const std::string client = "tolvek-testhost-387c2dc1";
  EXPECT_EQ(h.connection.host, "broker.lan");
  EXPECT_EQ(h.connection.port, 1883);
  EXPECT_TRUE(h.connection.client_id.starts_with(client + "-")) << h.connection.client_id;
  EXPECT_EQ(h.connection.client_id.size(), client.size() + 9) << h.connection.client_id;
  EXPECT_EQ(h.connection.status_topic, "tolvek/" + client + "/status");
  // The name earlier versions used goes.
  EXPECT_EQ(h.connection.old_status_topic, "tolvek/tolvek-testhost-01234567/status");
  EXPECT_EQ(h.connection.prefix, "tolvek");
  EXPECT_EQ(h.connection.name, client);
  ASSERT_EQ(h.retained.size(), 1u + 1 + 1 + 6 + 2 + 2);
  EXPECT_EQ(h.retained[0].payload, "online");
  EXPECT_EQ(h.retained[1].topic, "homeassistant/binary_sensor/tolvek_" + client + "/status/config");
  EXPECT_NE(h.retained[1].payload.find("\"name\":\"Tolvek Tray on testhost\""), std::string::npos);
  EXPECT_EQ(h.retained[2].topic, "tolvek/" + client + "/sensors");
  EXPECT_EQ(h.retained[2].payload, R"(["AA_01","DD_02"])");
  EXPECT_EQ(h.retained[11].topic, "tolvek/AA_01/state");
  EXPECT_EQ(h.retained[11].payload,
            R"({"co2":1500,"temperature":22.45,"humidity":45.4,"pressure":998.25,"battery":99,)"
            R"("rssi":-71,"band":"orange","time":"2026-12-15T14:05:12+01:00"})");
  EXPECT_EQ(h.retained[12].payload,
            R"({"co2":812,"rssi":-50,"band":"greenyellow","time":"2026-12-15T14:05:12+01:00"})");
  EXPECT_TRUE(h.cleared.empty());

  // Without new bytes the states stay as they were; the link sends nothing
  // that didn't change.
  cycle(make_table({{"AA:01", sensor_record(2500)}, {"DD:02", dorvit_record(812)}}), false);
  EXPECT_EQ(last().retained, h.retained);
  // The same table again, nothing changed: nothing to hand over.
  publish_readings(testing::monitor_state().publishing, testing::monitor_state().settings_notice,
                   false);
  EXPECT_EQ(fake().handovers().size(), 2u);

  // A section taken away clears that sensor's topics.
  Settings one = with_broker();
  one.sensors.pop_back();
  settings.store(one);
  cycle(make_table({{"AA:01", sensor_record(2500)}, {"DD:02", dorvit_record(812)}}));
  h = last();
  EXPECT_EQ(h.cleared, (std::vector<platform::MqttClear>{
                           {"homeassistant/sensor/tolvek_DD_02/co2/config", "DD_02"},
                           {"homeassistant/sensor/tolvek_DD_02/rssi/config", "DD_02"},
                           {"tolvek/DD_02/state", "DD_02"}}));
  EXPECT_NE(h.retained.back().payload.find("\"band\":\"red\""), std::string::npos);
  EXPECT_EQ(fake().handovers().size(), 3u);

  // The broker taken out of the file ends the link, clearing what this
  // computer published; Quit only says "offline".
  settings.store(Settings{});
  cycle(make_table({{"AA:01", sensor_record(2500)}}));
  EXPECT_EQ(fake().journal(), (std::vector<std::string>{"mqtt start", "mqtt withdraw"}));
  EXPECT_EQ(fake().handovers().size(), 3u);
  settings.store(with_broker());
  cycle(make_table({{"AA:01", sensor_record(2500)}}));
  stop_publishing(testing::monitor_state().publishing);
  EXPECT_EQ(fake().journal(),
            (std::vector<std::string>{"mqtt start", "mqtt withdraw", "mqtt start", "mqtt stop"}));
}

// Without sections the selected sensor is published, whatever the icon
// follows: `worst` moving between sensors replaces no device.
TEST_F(MqttPublishing, WithoutSectionsTheSelectedSensorWhateverTheIconFollows) {
  for (const auto mode : {FollowedSensor::favourite, FollowedSensor::worst}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Settings s;
    s.mqtt.host = "broker.lan";
    s.display.sensor = mode;
    settings.store(s);
    state.store("AA:01");
    for (const int co2 : {900, 2000, 800, 1900}) {
      cycle(make_table({{"AA:01", sensor_record(co2)}, {"DD:02", dorvit_record(1400)}}));
      EXPECT_TRUE(last().cleared.empty()) << co2;
      EXPECT_EQ(last().retained.back().topic, "tolvek/AA_01/state");
    }
    stop_publishing(testing::monitor_state().publishing);
  }
}

// What the broker told us never goes back to it, whether selected, named
// by a section or one of `all`.
TEST_F(MqttPublishing, SensorsFromTheBrokerAreNotPublished) {
  for (const auto which : {PublishedSensors::named, PublishedSensors::all}) {
    SCOPED_TRACE(static_cast<int>(which));
    Settings s = with_broker();
    s.mqtt.sensors = which;
    SensorSection office{"office", "Office"};
    office.mqtt = "home/office";
    s.sensors.push_back(office);
    settings.store(s);
    state.store("kitchen");
    BrokerSensor heard{"office", "", {}, fake().now()};
    heard.reading.co2 = 900;
    BrokerSensors sensors{heard};
    heard.key = "kitchen";
    sensors.push_back(heard);
    cycle(merge_broker_sensors(make_table({{"AA:01", sensor_record(1500)}}), sensors, fake().now(),
                               60));
    EXPECT_EQ(last().retained[2].payload, R"(["AA_01"])");
    stop_publishing(testing::monitor_state().publishing);
  }
}

// With `all` and a table of more sensors than are published: the first
// readable ones in the table's order, each keeping its place while it is
// heard; one forgotten makes room for the first readable newcomer in the
// table as it is then.
TEST_F(MqttPublishing, AllInALargeTablePublishesTheFirstReadableAndKeepsThem) {
  Settings s;
  s.mqtt.host = "broker.lan";
  s.mqtt.sensors = PublishedSensors::all;
  settings.store(s);
  const auto key = [](int i) { return "AA:" + std::to_string(100 + i); };
  const auto table_of = [&](const std::vector<int>& order) {
    DeviceTable table;
    for (const int i : order) {
      // The second one can't be read: it takes no place.
      table.set(key(i), i == 1 ? DeviceRecord{RecordValue{std::int64_t{1}}} : sensor_record(900));
    }
    return table;
  };
  const auto ids = [&](const std::vector<int>& order) {
    std::string list = "[";
    for (const int i : order) {
      list += (list.size() > 1 ? ",\"" : "\"") + key(i).replace(2, 1, "_") + "\"";
    }
    return list + "]";
  };
  std::vector<int> forward, backward, first;
  for (int i = 0; i < 100; ++i) forward.push_back(i);
  backward.assign(forward.rbegin(), forward.rend());
  first.push_back(0);
  for (int i = 2; i <= 64; ++i) first.push_back(i);

  cycle(table_of(forward));
  EXPECT_EQ(last().retained[2].payload, ids(first));
  // The table's order turned round: those published stay.
  cycle(table_of(backward));
  EXPECT_EQ(last().retained[2].payload, ids(first));
  // The first one unheard for a day: the table's first readable sensor not
  // yet published takes its place, at the end.
  backward.pop_back();
  fake().advance(kForgetAfter);
  cycle(table_of(backward));
  std::vector<int> now(first.begin() + 1, first.end());
  now.push_back(99);
  EXPECT_EQ(last().retained[2].payload, ids(now));
  stop_publishing(testing::monitor_state().publishing);
}

// A link that can't start (its module can't be loaded) is a settings
// problem the desktop is told of.
TEST_F(MqttPublishing, ALinkThatCantStartIsTold) {
  RecordingIcon icon("Tolvek Tray", nullptr, tray_menu);
  settings.store(with_broker());
  fake().fail_mqtt(true);
  cycle(make_table({{"AA:01", sensor_record(500)}}));
  show_settings_problems(testing::monitor_state().settings_notice, icon);
  EXPECT_EQ(icon.notices(),
            (std::map<std::string, std::string>{
                {"settings",
                 "Tolvek Tray settings|cannot publish to the MQTT broker: libmosquitto.so.1 is "
                 "missing: install the package libmosquitto1"}}));
}

TEST_F(MqttPublishing, EachStartOfTheLinkConnectsAsAnotherClientUnderTheSameName) {
  settings.store(with_broker());
  homeHash = "0123456789abcdef0123456789abcdef";
  cycle(make_table({{"AA:01", sensor_record(1500)}}));
  const auto first = last().connection;
  // The broker taken out of the file and put back: a new start.
  settings.store(Settings{});
  cycle(make_table({{"AA:01", sensor_record(1500)}}));
  settings.store(with_broker());
  cycle(make_table({{"AA:01", sensor_record(1500)}}));
  const auto second = last().connection;
  EXPECT_EQ(fake().journal(),
            (std::vector<std::string>{"mqtt start", "mqtt withdraw", "mqtt start"}));
  EXPECT_NE(second.client_id, first.client_id);
  EXPECT_EQ(second.status_topic, first.status_topic);
  EXPECT_EQ(second.old_status_topic, first.old_status_topic);
}

TEST_F(MqttPublishing, ThePasswordFileAndALinkThatCantStart) {
  Settings s = with_broker();
  s.mqtt.username = "tray";
  s.mqtt.password_file = "~/secret";
  testing::write_bytes(home_.path() / "secret", "s3cret\nsecond line\n");
  settings.store(s);
  fake().fail_mqtt(true);
  {
    testing::StderrCapture err;
    for (int i = 0; i < 3; ++i) cycle(make_table({{"AA:01", sensor_record(500)}}));
    // Said once, not tried again until the settings change.
    EXPECT_EQ(err.text(),
              "Tolvek Tray: cannot publish to the MQTT broker: libmosquitto.so.1 is missing: "
              "install the package libmosquitto1\n");
  }
  fake().fail_mqtt(false);
  settings.store(s);
  cycle(make_table({{"AA:01", sensor_record(500)}}));
  EXPECT_EQ(last().connection.username, "tray");
  EXPECT_EQ(last().connection.password, "s3cret");
}

}  // namespace
}  // namespace tolvek
