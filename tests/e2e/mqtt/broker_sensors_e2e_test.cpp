// Sensors read from a real broker (Debian's mosquitto): each publisher's
// payloads and announcements, silence and the broker's restart, reading
// without publishing, and what a hostile publisher may send.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/mqtt/test_broker.hpp"
#include "tests/e2e/mqtt/tray_with_broker.hpp"

namespace tolvek::testing {
namespace {

// Sensors read from the broker, in each publisher's shape.
const std::string kBrokerSections =
    "read_discovery = on\n"
    "\n[Sensor office]\nmqtt = zigbee2mqtt/Office\nname = Office\n"
    "[Sensor lab]\nmqtt = tele/tasmota_1/SENSOR\nname = Lab\n"
    "[Sensor cellar]\nmqtt = tele/tasmota_2/SENSOR\nname = Cellar\n"
    "[Sensor kitchen]\nmqtt = kitchen/sensor/co2/state\n"
    "mqtt_temperature_topic = kitchen/sensor/temperature/state\nname = Kitchen\n"
    "[Sensor hall]\nmqtt = homestate/sensor/hall_co2/state\nname = Hall\n";

// What publishers leave retained: zigbee2mqtt, Tasmota with an SCD40 and
// with an MH-Z19B beside a BME280 (°F and inHg), ESPHome one number per
// topic, Home Assistant's statestream quoted; and discovery configs as
// zigbee2mqtt (full keys) and ESPHome (abbreviated, "~") announce them.
void publish_every_shape(TopicWatch& publisher) {
  // linkquality has no counterpart in the label expected for Office, so this payload also covers a
  // field that is left out; the other five fields all appear there.
  publisher.publish_retained("zigbee2mqtt/Office",
                             R"({"battery":86,"co2":812,"humidity":55.4,"linkquality":120,)"
                             R"("pressure":1000.6,"temperature":22.75})");
  // TempUnit stands beside the SCD40 object, not in it, yet it governs the temperature inside:
  // (71.6 - 32) * 5 / 9 gives the 22.00°C expected for Lab. Time, eCO2 and DewPoint do not show in
  // that label.
  publisher.publish_retained(
      "tele/tasmota_1/SENSOR",
      R"({"Time":"2026-12-18T09:00:00","SCD40":{"CarbonDioxide":1450,"eCO2":1450,)"
      R"("Temperature":71.6,"Humidity":40.1,"DewPoint":46.2},"TempUnit":"F"})");
  // Two objects offer a temperature: 68.0°F is 20.00°C and 70.7°F is 21.50°C. The label expected
  // for Cellar has 20.00, the one beside the CO2 value, while its pressure comes from the BME280:
  // 29.53 inHg is about 1000.00 mbar. The BME280's humidity is not expected in the label.
  publisher.publish_retained(
      "tele/tasmota_2/SENSOR",
      R"({"Time":"2026-12-18T09:00:00","MHZ19B":{"Model":"B","CarbonDioxide":640,)"
      R"("Temperature":68.0},"BME280":{"Temperature":70.7,"Humidity":41.0,"DewPoint":46.0,)"
      R"("Pressure":29.53},"PressureUnit":"inHg","TempUnit":"F"})");
  // These two bare numbers become one sensor because the kitchen section names both topics, the
  // second as mqtt_temperature_topic.
  publisher.publish_retained("kitchen/sensor/co2/state", "705");
  publisher.publish_retained("kitchen/sensor/temperature/state", "21.5");
  // The inner quotes are part of the payload, so the number has to be read from a quoted string.
  publisher.publish_retained("homestate/sensor/hall_co2/state", "\"1020\"");
  // Both Bedroom configs carry this same device block, and one menu entry is expected for the two.
  // The fragment ends in a comma so that the config's own keys can follow it directly.
  const std::string bedroom_device =
      R"("device":{"identifiers":["zigbee2mqtt_0x00158d0001"],"manufacturer":"Maker",)"
      R"("model":"Air","name":"Bedroom air"},"availability":[{"topic":"zigbee2mqtt/bridge/state"}],)";
  // The sensor's state topic carries a JSON object, and the template says which field of it this
  // config means.
  publisher.publish_retained(
      "homeassistant/sensor/0x00158d0001/co2/config",
      "{" + bedroom_device +
          R"("device_class":"carbon_dioxide","state_class":"measurement",)"
          R"("state_topic":"zigbee2mqtt/Bedroom air","unique_id":"0x00158d0001_co2_zigbee2mqtt",)"
          R"("unit_of_measurement":"ppm","value_template":"{{ value_json.co2 }}"})");
  // This shares its state topic with the CO2 config and differs in the field it picks, so the 19.5
  // published below ends up in the same label as the 1900 ppm.
  publisher.publish_retained(
      "homeassistant/sensor/0x00158d0001/temperature/config",
      "{" + bedroom_device +
          R"("device_class":"temperature","state_topic":"zigbee2mqtt/Bedroom air",)"
          R"("unique_id":"0x00158d0001_temperature_zigbee2mqtt","unit_of_measurement":"°C",)"
          R"("value_template":"{{ value_json.temperature | round(1) }}"})");
  publisher.publish_retained("zigbee2mqtt/Bedroom air", R"({"co2":1900,"temperature":19.5})");
  // With "~" replaced, "~/state" is study/sensor/co2/state, the topic published next. The label
  // expected is "Study", the device's name, not the entity's name "CO2".
  publisher.publish_retained(
      "homeassistant/sensor/study/co2/config",
      R"({"~":"study/sensor/co2","stat_t":"~/state","dev_cla":"carbon_dioxide",)"
      R"("unit_of_meas":"ppm","uniq_id":"esp-study-co2","name":"CO2",)"
      R"("dev":{"ids":"esp-study","name":"Study","sw":"2024.1"}})");
  publisher.publish_retained("study/sensor/co2/state", "730");
}

// The labels come in menu order. The result is empty while the menu has no "Select sensor" entry,
// so a caller that polls for a size just tries again.
std::vector<std::string> sensor_labels(TrayHost& host, const std::string& service) {
  std::vector<std::string> labels;
  for (const auto& entry : host.layout(service).root.children) {
    if (entry.label() != "Select sensor") continue;
    for (const auto& sensor : entry.children) labels.push_back(sensor.label());
  }
  return labels;
}

TEST_F(MqttEndToEnd, SensorsFromTheBrokerInEachPublishersShape) {
  TestBroker broker;
  TopicWatch publisher(broker.port());
  // Published before start(), so the tray meets these as retained messages when it subscribes, not
  // as live ones.
  publish_every_shape(publisher);
  settings("127.0.0.1:" + std::to_string(broker.port()), kBrokerSections);
  // The favourite is named by its section, [Sensor office], where a device's address would
  // otherwise stand. This makes Office the sensor behind the tooltip and the icon.
  write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = office\n\n");
  start();
  const std::string service = watcher_->wait_for_item();

  // The same text is expected as the tooltip and as the first menu label. The pressure published
  // as 1000.6 is shown with two decimals.
  const std::string office =
      "Office | Batt: 86% | RH: 55.4% | T: 22.75\u00b0C | P: 1000.60mbar | "
      "CO2: 812ppm";
  ASSERT_TRUE(eventually([&] { return host_->tooltip_body(service) == office; }, 60s))
      << host_->tooltip_body(service) << log();
  EXPECT_TRUE(eventually([&] { return icon_is(service, "greenyellow"); }));

  std::vector<std::string> labels;
  ASSERT_TRUE(eventually(
      [&] {
        labels = sensor_labels(*host_, service);
        // Seven is the five sections plus Bedroom air and Study; Bedroom's two configs count once.
        return labels.size() == 7;
      },
      60s))
      << ::testing::PrintToString(labels) << log();
  // The sections in their order, then the announced sensors as first heard.
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 5),
            (std::vector<std::string>{
                office,
                "Lab | RH: 40.1% | T: 22.00\u00b0C | CO2: 1450ppm",
                "Cellar | T: 20.00\u00b0C | P: 1000.00mbar | CO2: 640ppm",
                "Kitchen | T: 21.50\u00b0C | CO2: 705ppm",
                "Hall | CO2: 1020ppm",
            }));
  const std::vector<std::string> announced(labels.begin() + 5, labels.end());
  std::vector<std::string> announced_sorted = announced;
  // Which of the two announced sensors is heard first is not fixed, so they are compared sorted,
  // apart from the sections, whose order is checked as it stands.
  std::ranges::sort(announced_sorted);
  EXPECT_EQ(announced_sorted,
            (std::vector<std::string>{"Bedroom air | T: 19.50\u00b0C | CO2: 1900ppm",
                                      "Study | CO2: 730ppm"}));

  // Live readings: a sensor that becomes unavailable leaves the menu, the
  // favourite's new band rebuilds it, and the one chosen from it colours
  // the icon.
  publisher.publish_retained("homestate/sensor/hall_co2/state", "\"unavailable\"");
  // Sent before Office's new value, whose change of band rebuilds the menu, so that the rebuilt
  // menu can show Lab at 1500 instead of 1450.
  publisher.publish_retained(
      "tele/tasmota_1/SENSOR",
      R"({"SCD40":{"CarbonDioxide":1500,"Temperature":71.6,"Humidity":40.1},)"
      R"("TempUnit":"F"})");
  // This payload has CO2 alone, and the tooltip expected below has nothing else: a new payload
  // replaces the earlier reading, and the old battery, humidity, temperature and pressure are not
  // carried over.
  publisher.publish_retained("zigbee2mqtt/Office", R"({"co2":1200})");
  ASSERT_TRUE(eventually([&] { return icon_is(service, "yellow"); })) << log();
  EXPECT_EQ(host_->tooltip_body(service), "Office | CO2: 1200ppm");
  // Six is the seven from before without Hall.
  ASSERT_TRUE(eventually([&] { return sensor_labels(*host_, service).size() == 6; }))
      << ::testing::PrintToString(sensor_labels(*host_, service)) << log();
  const Layout layout = host_->layout(service);
  // Looking for the label with 1500 ppm also checks that the menu took up the live value. The
  // layout stays in a variable because the entry found belongs to it.
  const MenuEntry* lab =
      layout.root.find("Select sensor")->find("Lab | RH: 40.1% | T: 22.00\u00b0C | CO2: 1500ppm");
  ASSERT_NE(lab, nullptr);
  host_->click(service, lab->id);
  // Office at 1200 ppm had the icon yellow, so orange shows that the click moved it to Lab at
  // 1500.
  EXPECT_TRUE(eventually([&] { return icon_is(service, "orange"); })) << log();

  // Nothing read from the broker is published back.
  for (const auto& [topic, payload] : publisher.latest()) {
    // The publisher's own topics contain none of these parts: its Study config lies under "study",
    // while "esp-study" occurs just inside payloads. A match would therefore come from the tray.
    EXPECT_FALSE(has(topic, "tolvek/office") || has(topic, "tolvek_office") ||
                 has(topic, "tolvek/lab") || has(topic, "esp-study"))
        << topic;
  }
  quit(service);
}

TEST_F(MqttEndToEnd, ABrokerSensorGreysWhenSilentAndComesBackWithTheBroker) {
  TestBroker broker;
  // Held in an optional so that this client can be dropped before the broker stops and made anew
  // once it is back.
  std::optional<TopicWatch> publisher(std::in_place, broker.port());
  settings("127.0.0.1:" + std::to_string(broker.port()),
           "max_age = 10\n\n[Sensor office]\nmqtt = zigbee2mqtt/Office\nname = Office\n");
  write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = office\n\n");
  start();
  const std::string service = watcher_->wait_for_item();
  publisher->publish_retained("zigbee2mqtt/Office", R"({"co2":1500})");
  ASSERT_TRUE(
      eventually([&] { return host_->tooltip_body(service) == "Office | CO2: 1500ppm"; }, 60s))
      << log();
  // Nothing more for longer than max_age: no reading.
  EXPECT_TRUE(eventually(
      [&] { return host_->tooltip_body(service) == "Tolvek Tray, no sensor selected"; }, 60s));
  // Checked once, without waiting: the icon has to be grey by the time the tooltip has lost the
  // reading.
  EXPECT_TRUE(icon_is(service, "grey"));
  // One new message is enough to bring the reading back; the sensor is not chosen again.
  publisher->publish_retained("zigbee2mqtt/Office", R"({"co2":650})");
  ASSERT_TRUE(eventually([&] { return host_->tooltip_body(service) == "Office | CO2: 650ppm"; }))
      << log();

  // The broker gone: greys after max_age; back, it reads again.
  publisher.reset();
  broker.stop();
  EXPECT_TRUE(eventually(
      [&] { return host_->tooltip_body(service) == "Tolvek Tray, no sensor selected"; }, 60s));
  broker.start();
  publisher.emplace(broker.port());
  // The test can't see when the tray has reconnected, so it publishes again on every try and gives
  // the tray 5 s to show the value, for up to 90 s. 900 differs from the earlier 650, so an old
  // reading can't pass for the new one.
  ASSERT_TRUE(eventually(
      [&] {
        publisher->publish_retained("zigbee2mqtt/Office", R"({"co2":900})");
        return eventually([&] { return host_->tooltip_body(service) == "Office | CO2: 900ppm"; },
                          5s);
      },
      90s))
      << log();
  quit(service);
}

TEST_F(MqttEndToEnd, PublishOffPublishesNothingAndClearsWhatWasPublished) {
  TestBroker broker;
  const std::string address = "127.0.0.1:" + std::to_string(broker.port());
  settings(address);
  start();
  std::string service = watcher_->wait_for_item();
  write_table(table_of(1500, 812));
  TopicWatch watch(broker.port());
  // Waits until the first run has really published something; otherwise the second run would have
  // nothing to clear and the check below would prove little.
  ASSERT_TRUE(
      eventually([&] { return watch.latest("tolvek/D4_CA_6E_11_22_02/state").has_value(); }, 60s))
      << log();
  quit(service);

  settings(address, "publish = off\n\n[Sensor office]\nmqtt = zigbee2mqtt/Office\n");
  write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = office\n\n");
  watch.publish_retained("zigbee2mqtt/Office", R"({"co2":640})");
  // A new watcher has seen no item of the first run, so the one it waits for is the second tray's.
  watcher_.emplace(bus_.address());
  start();
  service = watcher_->wait_for_item();
  // Gives the second run device readings that it would publish if publishing were on.
  write_table(table_of(1500, 812));
  // Everything this computer published is gone; it still reads.
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& [topic, payload] : watch.latest()) {
          // In MQTT an empty retained message deletes the topic's retained value. The watch may
          // still list such a topic, so an empty payload counts as gone. The test's own Office
          // topic is left out.
          if (!payload.empty() && topic != "zigbee2mqtt/Office") return false;
        }
        return true;
      },
      60s))
      << ::testing::PrintToString(watch.latest()) << log();
  // This section has no name key, so the label falls back to the section's own "office" in lower
  // case.
  EXPECT_TRUE(eventually([&] { return host_->tooltip_body(service) == "office | CO2: 640ppm"; }))
      << host_->tooltip_body(service) << log();
  quit(service);
  // Nothing said on the way out either.
  for (const auto& [topic, payload] : watch.latest()) {
    if (topic != "zigbee2mqtt/Office") {
      EXPECT_EQ(payload, "") << topic;
    }
  }
}

TEST_F(MqttEndToEnd, BadPayloadsOnTheBrokerAreNoReadingAndTheTrayAnswers) {
  TestBroker broker;
  TopicWatch publisher(broker.port());
  settings("127.0.0.1:" + std::to_string(broker.port()),
           "read_discovery = on\n\n[Sensor office]\nmqtt = zigbee2mqtt/Office\nname = Office\n");
  write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = office\n\n");
  start();
  const std::string service = watcher_->wait_for_item();
  publisher.publish_retained("zigbee2mqtt/Office", R"({"co2":812})");
  ASSERT_TRUE(
      eventually([&] { return host_->tooltip_body(service) == "Office | CO2: 812ppm"; }, 60s))
      << log();

  // Well-formed JSON, but 10,000 levels deep, which would strain a parser that recurses once per
  // level.
  const std::string nested = std::string(10'000, '[') + std::string(10'000, ']');
  // The cases fail in different ways: NaN is not JSON at all, "high" is valid JSON of the wrong
  // type, and 1e400 is a valid JSON number beyond the range of a double.
  const std::vector<std::string> bad = {
      "{\"co2\":",                                    // cut off
      "{\"co2\":" + std::string(1 << 20, '7') + "}",  // 1 MiB
      nested,
      R"({"co2":NaN})",
      R"({"co2":"high"})",
      R"({"co2":1e400})",
  };
  for (const auto& payload : bad) {
    publisher.publish_retained("zigbee2mqtt/Office", payload);
    // The previous good 812 must not linger: a payload that can't be used takes the reading away.
    EXPECT_TRUE(eventually([&] {
      return host_->tooltip_body(service) == "Tolvek Tray, no sensor selected";
    })) << payload.substr(0, 40)
        << log();
    // Restores a reading after every bad payload. Without it the next one would find the tooltip
    // already empty and pass without being tested.
    publisher.publish_retained("zigbee2mqtt/Office", R"({"co2":812})");
    // The message shows the first 40 characters, which keeps the 1 MiB payload out of the test's
    // output.
    ASSERT_TRUE(eventually([&] { return host_->tooltip_body(service) == "Office | CO2: 812ppm"; }))
        << payload.substr(0, 40) << log();
  }
  // A thousand announcements: the tray still answers, and keeps at most its
  // bound of sensors.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "flood" + std::to_string(i);
    // For i = 7 the payload is
    // {"dev_cla":"carbon_dioxide","stat_t":"flood7/state","uniq_id":"flood7"}. The ids differ, so
    // these are a thousand separate sensors, and the next message gives each a value.
    publisher.publish_retained(
        "homeassistant/sensor/" + id + "/co2/config",
        R"({"dev_cla":"carbon_dioxide","stat_t":")" + id + R"(/state","uniq_id":")" + id + R"("})");
    publisher.publish_retained(id + "/state", "500");
  }
  // The favourite's new band rebuilds the menu, with every sensor kept.
  publisher.publish_retained("zigbee2mqtt/Office", R"({"co2":1500})");
  // This message follows the 2000 of the flood, so the tooltip changing to 1500 shows that the
  // tray still takes in readings after them.
  ASSERT_TRUE(
      eventually([&] { return host_->tooltip_body(service) == "Office | CO2: 1500ppm"; }, 60s))
      << log();
  // 64 entries are expected out of 1001 candidates, Office and the thousand announced.
  EXPECT_TRUE(eventually([&] { return sensor_labels(*host_, service).size() == 64; }))
      << sensor_labels(*host_, service).size() << log();
  quit(service);
}

}  // namespace
}  // namespace tolvek::testing
