// The built Tolvek_tray publishing to a real broker (Debian's mosquitto) on
// 127.0.0.1, read by a client of the test's own as Home Assistant reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "devicedata/byte_digest.hpp"
#include "devicedata/stream_codec.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/records.hpp"
#include "tests/e2e/harness/tray_process.hpp"
#include "tests/e2e/mqtt/test_broker.hpp"
#include "tests/e2e/mqtt/tray_with_broker.hpp"

namespace tolvek::testing {
namespace {

const std::string kSensorState = "tolvek/D4_CA_6E_11_22_01/state";
const std::string kDorvitState = "tolvek/D4_CA_6E_11_22_02/state";
const std::string kSensorNode = "homeassistant/sensor/tolvek_D4_CA_6E_11_22_01/";
const std::string kDorvitNode = "homeassistant/sensor/tolvek_D4_CA_6E_11_22_02/";

TEST_F(MqttEndToEnd, RetainedConfigsAndStatesOfTwoSensorsAndOneStatePerNewTable) {
  TestBroker broker;
  settings("127.0.0.1:" + std::to_string(broker.port()));
  start();
  const std::string service = watcher_->wait_for_item();
  // After start-up, which empties the data file.
  write_table(table_of(1500, 812));

  // Read afterwards, as Home Assistant starting later would: all retained.
  ASSERT_TRUE(eventually([&] { return has(broker.log(), "as tolvek-"); })) << log();
  std::optional<TopicWatch> watch;
  ASSERT_TRUE(eventually(
      [&] {
        watch.emplace(broker.port());
        return eventually([&] { return watch->latest(kDorvitState).has_value(); }, 3s);
      },
      60s))
      << log();
  const auto retained = watch->latest();
  std::vector<std::string> topics;
  for (const auto& [topic, payload] : retained) {
    // An earlier version's status topic, cleared (seen only by a watch that
    // came before the clear): the broker holds nothing there.
    if (!payload.empty()) topics.push_back(topic);
  }
  const std::string status = status_topic(*watch);
  const std::string client = status.substr(7, status.size() - 7 - 7);
  EXPECT_EQ(topics, (std::vector<std::string>{
                        "homeassistant/binary_sensor/tolvek_" + client + "/status/config",
                        kSensorNode + "battery/config",
                        kSensorNode + "co2/config",
                        kSensorNode + "humidity/config",
                        kSensorNode + "pressure/config",
                        kSensorNode + "rssi/config",
                        kSensorNode + "temperature/config",
                        kDorvitNode + "co2/config",
                        kDorvitNode + "rssi/config",
                        kSensorState,
                        kDorvitState,
                        "tolvek/" + client + "/sensors",
                        status,
                    }));
  EXPECT_EQ(retained.at("tolvek/" + client + "/sensors"),
            R"(["D4_CA_6E_11_22_01","D4_CA_6E_11_22_02"])");
  EXPECT_TRUE(status.starts_with("tolvek/tolvek-")) << status;
  EXPECT_EQ(retained.at(status), "online");
  EXPECT_TRUE(has(retained.at(kSensorState),
                  R"({"co2":1500,"temperature":22.45,"humidity":45.4,"pressure":998.25,)"
                  R"("battery":99,"rssi":-71,"band":"orange","time":")"));
  EXPECT_TRUE(has(retained.at(kDorvitState), R"({"co2":812,"rssi":-50,"band":"greenyellow",)"));
  const std::string& co2 = retained.at(kSensorNode + "co2/config");
  for (const char* part :
       {R"("unit_of_measurement":"ppm","device_class":"carbon_dioxide")",
        R"("state_topic":"tolvek/D4_CA_6E_11_22_01/state")", R"("expire_after":330)",
        R"("name":"Bedroom","model":"Tolvek Sensor","manufacturer":"Tolvek")"}) {
    EXPECT_TRUE(has(co2, part)) << co2;
  }
  // Nothing of a sensor's names this computer: another may publish it too.
  EXPECT_FALSE(has(co2, "availability")) << co2;
  EXPECT_FALSE(has(co2, status)) << co2;
  EXPECT_TRUE(
      has(retained.at(kSensorNode + "temperature/config"), "\"unit_of_measurement\":\"\u00b0C\""));
  EXPECT_TRUE(has(retained.at(kSensorNode + "rssi/config"), R"("entity_category":"diagnostic")"));
  EXPECT_TRUE(has(retained.at(kDorvitNode + "co2/config"),
                  R"("name":"D4:CA:6E:11:22:02","model":"Tolvek Dorvit")"));

  // Each new table: one state per sensor, whatever the cycles in between.
  write_table(table_of(2100, 700));
  ASSERT_TRUE(eventually([&] { return has(*watch->latest(kDorvitState), "\"co2\":700"); }));
  write_table(table_of(900, 650));
  ASSERT_TRUE(eventually([&] { return has(*watch->latest(kDorvitState), "\"co2\":650"); }));
  for (const auto& topic : {kSensorState, kDorvitState}) {
    const auto states = watch->history(topic);
    const std::string mark = topic == kSensorState ? "\"co2\":2100" : "\"co2\":700";
    EXPECT_EQ(
        std::count_if(states.begin(), states.end(), [&](const auto& s) { return has(s, mark); }), 1)
        << topic;
  }
  EXPECT_TRUE(has(*watch->latest(kSensorState), "\"band\":\"greenyellow\""));

  // Quit says "offline" on the way out.
  quit(service);
  EXPECT_TRUE(eventually([&] { return watch->latest(status) == "offline"; }));
  EXPECT_EQ(count(log(), "MQTT: connected to 127.0.0.1:"), 1u) << log();
}

// Computers cloned from one image: one host name, one home path (and here
// one machine id). Each is a client of its own, so neither pushes the other
// off the broker; the status topic earlier versions left there goes.
TEST_F(MqttEndToEnd, TwoCopiesWithOneHostAndHomeStayConnectedAndTheOldStatusGoes) {
  TestBroker broker;
  settings("127.0.0.1:" + std::to_string(broker.port()));
  TopicWatch watch(broker.port());
  const std::string old_status = old_status_topic();
  ASSERT_TRUE(eventually([&] {
    if (watch.latest(old_status) != "offline") watch.publish_retained(old_status, "offline");
    return watch.latest(old_status) == "offline";
  }));
  start();
  ASSERT_FALSE(watcher_->wait_for_item().empty()) << log();
  // The clone: the same home path on a disk of its own (its cache folder, where
  // the home is claimed, is a private one in a mount namespace of its own),
  // and a session of its own.
  if (std::system("unshare --mount --propagation private true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace for the clone's own disk here";
  }
  PrivateBus clone_bus;
  TestWatcher clone_watcher(clone_bus.address());
  const fs::path clone_log = root_.path() / "clone.log";
  TrayProcess clone("/usr/bin/unshare", work_,
                    {{"DBUS_SESSION_BUS_ADDRESS", clone_bus.address()},
                     {"HOME", home_.string()},
                     {"PATH", "/usr/bin:/bin"},
                     {"XDG_RUNTIME_DIR", runtime_dir(root_.path()).string()}},
                    clone_log,
                    {"--mount", "--propagation", "private", "sh", "-c",
                     "mount -t tmpfs clone \"$HOME/.cache\" && exec \"$0\"", TOLVEK_TRAY_PROGRAM});
  ASSERT_FALSE(clone_watcher.wait_for_item().empty()) << read_file(clone_log);
  write_table(table_of(1500, 812));

  const auto connected = [&] {
    return count(log(), "MQTT: connected to") == 1 &&
           count(read_file(clone_log), "MQTT: connected to") == 1;
  };
  ASSERT_TRUE(eventually(connected, 60s)) << log() << read_file(clone_log) << broker.log();
  // A later table reaches the broker: both have been connected since.
  write_table(table_of(900, 650));
  ASSERT_TRUE(eventually([&] {
    const auto state = watch.latest(kDorvitState);
    return state && has(*state, "\"co2\":650");
  })) << log();
  EXPECT_TRUE(connected()) << log() << read_file(clone_log);
  EXPECT_FALSE(has(log() + read_file(clone_log), "MQTT: connection to"))
      << log() << read_file(clone_log);
  EXPECT_FALSE(has(broker.log(), "already connected")) << broker.log();

  const std::string status = status_topic(watch);
  EXPECT_TRUE(status.starts_with("tolvek/tolvek-")) << status;
  EXPECT_NE(status, old_status);
  EXPECT_EQ(watch.latest(status), "online");
  EXPECT_EQ(watch.latest(old_status), "");
  quit(watcher_->wait_for_item());
  kill(clone.pid(), SIGTERM);
  clone.wait_exit(30s);
}

TEST_F(MqttEndToEnd, AWrongPasswordIsSaidOnceAndTheProgramGoesOn) {
  TestBroker broker;
  write_password("not-the-password");
  settings("127.0.0.1:" + std::to_string(broker.port()));
  start();
  const std::string service = watcher_->wait_for_item();
  // After start-up, which empties the data file.
  write_table(table_of(1500, 812));
  // Three attempts, paced: 1 s, then 2 s, then 4 s apart.
  ASSERT_TRUE(eventually([&] { return count(broker.log(), "not authorised") >= 3; }, 60s))
      << broker.log() << log();
  const std::string output = log();
  EXPECT_EQ(count(output, "refused the connection: not authorised"), 1u) << output;
  EXPECT_FALSE(has(output, "not-the-password"));
  EXPECT_FALSE(has(output, TestBroker::kPassword));
  // The tray goes on as ever.
  EXPECT_TRUE(eventually([&] { return has(host_->tooltip_body(service), "CO2: 1500ppm"); }));
  quit(service);
}

TEST_F(MqttEndToEnd, ReconnectsAndRepublishesAfterTheBrokerRestarts) {
  TestBroker broker;
  settings("127.0.0.1:" + std::to_string(broker.port()));
  start();
  const std::string service = watcher_->wait_for_item();
  // After start-up, which empties the data file.
  write_table(table_of(1500, 812));
  {
    TopicWatch watch(broker.port());
    ASSERT_TRUE(eventually([&] { return watch.latest(kDorvitState).has_value(); }, 60s)) << log();
  }
  // Nothing is kept across its restart: all it holds again is republished.
  broker.stop();
  ASSERT_TRUE(eventually([&] { return has(log(), "lost"); }, 60s)) << log();
  broker.start();
  TopicWatch watch(broker.port());
  ASSERT_TRUE(eventually(
      [&] {
        const auto retained = watch.latest();
        return retained.count(kSensorNode + "co2/config") && retained.count(kDorvitState) &&
               watch.latest(status_topic(watch)) == "online";
      },
      90s))
      << log();
  EXPECT_EQ(count(log(), "MQTT: connected to 127.0.0.1:"), 2u) << log();
  quit(service);
}

TEST_F(MqttEndToEnd, KilledItsStatusTurnsOfflineByTheLastWill) {
  TestBroker broker;
  settings("127.0.0.1:" + std::to_string(broker.port()));
  start();
  ASSERT_FALSE(watcher_->wait_for_item().empty());
  write_table(table_of(1500, 812));
  TopicWatch watch(broker.port());
  std::string status;
  ASSERT_TRUE(eventually(
      [&] {
        status = status_topic(watch);
        return !status.empty() && watch.latest(status) == "online";
      },
      60s))
      << log();
  kill(tray_->pid(), SIGKILL);
  tray_->wait_exit(30s);
  EXPECT_TRUE(eventually([&] { return watch.latest(status) == "offline"; }));
}

TEST_F(MqttEndToEnd, ABrokerThatNeverAnswersDelaysNeitherTheItemNorQuit) {
  SilentListener listener;
  settings("127.0.0.1:" + std::to_string(listener.port()));
  start();
  const std::string service = watcher_->wait_for_item();
  // After start-up, which empties the data file.
  write_table(table_of(1500, 812));
  ASSERT_TRUE(eventually([&] { return listener.accepted() >= 1; })) << log();
  EXPECT_TRUE(eventually([&] { return has(host_->tooltip_body(service), "CO2: 1500ppm"); }))
      << log();
  EXPECT_FALSE(host_->layout(service).root.children.empty());
  quit(service);
}

TEST_F(MqttEndToEnd, TlsRefusesACertificateThatDoesNotNameTheBroker) {
  TempDir certificates;
  const BrokerTls wrong = make_certificates(certificates.path(), "wrong.example");
  TestBroker broker(wrong);
  settings("127.0.0.1:" + std::to_string(broker.port()),
           "tls = on\nca_file = " + wrong.ca.string());
  start();
  const std::string service = watcher_->wait_for_item();
  // After start-up, which empties the data file.
  write_table(table_of(1500, 812));
  ASSERT_TRUE(eventually([&] { return has(log(), "MQTT: cannot connect to 127.0.0.1:"); }, 60s))
      << log();
  EXPECT_TRUE(has(log(), "TLS")) << log();
  EXPECT_FALSE(has(log(), "MQTT: connected")) << log();
  quit(service);
}

TEST_F(MqttEndToEnd, TlsWithACertificateThatNamesTheBroker) {
  TempDir certificates;
  const BrokerTls right = make_certificates(certificates.path(), "127.0.0.1");
  TestBroker broker(right);
  settings("127.0.0.1:" + std::to_string(broker.port()),
           "tls = on\nca_file = " + right.ca.string());
  start();
  const std::string service = watcher_->wait_for_item();
  // After start-up, which empties the data file.
  write_table(table_of(1500, 812));
  TopicWatch watch(broker.port(), right.ca);
  EXPECT_TRUE(eventually([&] { return watch.latest(kDorvitState).has_value(); }, 60s)) << log();
  quit(service);
}

// One home of its own (home folder, working folder, session bus, tray host)
// running the program, so that two can publish to one broker.
class Home {
 public:
  explicit Home(int port) : port_(port) {
    fs::create_directories(home_);
    fs::create_directories(work_);
    for (const char* name : kIcons) {
      fs::copy_file(fs::path(TOLVEK_SOURCE_DIR) / "assets" / (std::string(name) + ".png"),
                    work_ / (std::string(name) + ".png"));
    }
    write_file(work_ / "Tolvek_scanner.exe", "#!/bin/sh\n");
    fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
    write_file(home_ / "mqtt-password", std::string(TestBroker::kPassword) + "\n");
    fs::permissions(home_ / "mqtt-password", fs::perms::owner_read | fs::perms::owner_write);
    write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = " + kSensor + "\n\n");
    watcher_.emplace(bus_.address());
    host_ = std::make_unique<TrayHost>(bus_.address());
  }

  // The settings file: the broker (unless `broker` is false), then `more`.
  void settings(const std::string& more, bool broker = true) {
    const std::string mqtt = "[MQTT]\nbroker = 127.0.0.1:" + std::to_string(port_) +
                             "\nusername = " + TestBroker::kUser +
                             "\npassword_file = mqtt-password\n";
    write_file(home_ / "Tolvek_settings.ini", (broker ? mqtt : "") + more);
  }

  void start() {
    tray_ = std::make_unique<TrayProcess>(TOLVEK_TRAY_PROGRAM, work_,
                                          std::map<std::string, std::string>{
                                              {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                              {"HOME", home_.string()},
                                              {"PATH", "/usr/bin:/bin"},
                                          },
                                          root_.path() / "tray.log");
    service_ = watcher_->wait_for_item();
  }

  void write_table(const DeviceTable& table) {
    write_file(home_ / "Tolvek_data.dat", encode_device_table(table));
  }

  std::string log() { return read_file(root_.path() / "tray.log"); }

  void quit() {
    const Layout layout = host_->layout(service_);
    const MenuEntry* entry = layout.root.find("Quit");
    ASSERT_NE(entry, nullptr);
    host_->click(service_, entry->id);
    EXPECT_EQ(tray_->wait_exit(30s), std::optional<int>(0)) << log();
  }

 private:
  int port_;
  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path work_ = root_.path() / "work";
  PrivateBus bus_;
  std::optional<TestWatcher> watcher_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayProcess> tray_;
  std::string service_;
};

const std::string kSensorId = "D4_CA_6E_11_22_01";

// The computers' names, from their status topics, with what they list.
std::map<std::string, std::string> sensor_lists(const TopicWatch& watch) {
  std::map<std::string, std::string> out;
  for (const auto& [topic, payload] : watch.latest()) {
    if (topic.starts_with("tolvek/") && topic.ends_with("/sensors") && !payload.empty())
      out[topic] = payload;
  }
  return out;
}

std::vector<std::string> sensor_configs(const TopicWatch& watch) {
  std::vector<std::string> out;
  for (const auto& [topic, payload] : watch.latest()) {
    if (topic.starts_with(kSensorNode) && !payload.empty()) out.push_back(payload);
  }
  return out;
}

// True when a topic of the sensor was ever cleared.
bool ever_cleared(const TopicWatch& watch) {
  for (const auto& [topic, payload] : watch.latest()) {
    if (!topic.starts_with(kSensorNode) && topic != kSensorState) continue;
    for (const auto& p : watch.history(topic)) {
      if (p.empty()) return true;
    }
  }
  return false;
}

// Two homes publish one sensor: one drops its section, then quits; the
// other's sensor keeps every config, and its state goes on. Once nobody
// publishes it, its topics are cleared; and taking the broker out of the
// file clears what that computer published.
TEST(MqttTwoHomes, OneSensorPublishedByTwoComputers) {
  TestBroker broker;
  TopicWatch watch(broker.port());
  Home a(broker.port()), b(broker.port());
  const std::string both = "[Sensor " + kSensor + "]\nname = Bedroom\n";
  a.settings(both + "[Sensor " + kDorvit + "]\n");
  b.settings(both);
  // One after the other, so the first status online is A's.
  a.start();
  a.write_table(table_of(1500, 812));
  std::string a_status;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& [topic, payload] : watch.latest()) {
          if (topic.ends_with("/status") && payload == "online") a_status = topic;
        }
        return !a_status.empty();
      },
      60s))
      << a.log();
  b.start();
  b.write_table(table_of(1500, 812));
  ASSERT_TRUE(eventually(
      [&] {
        const auto latest = watch.latest();
        return std::count_if(latest.begin(), latest.end(),
                             [](const auto& t) {
                               return t.first.ends_with("/status") && t.second == "online";
                             }) == 2 &&
               sensor_configs(watch).size() == 6;
      },
      60s))
      << a.log() << b.log();
  const std::string a_list = a_status.substr(0, a_status.size() - 6) + "sensors";
  const auto lists = sensor_lists(watch);
  EXPECT_EQ(lists.size(), 2u);
  for (const auto& [topic, payload] : lists) EXPECT_TRUE(has(payload, kSensorId)) << topic;

  // A drops the shared sensor: its list says so (sent after any clear it
  // would make), and the configs B needs stay.
  a.settings("[Sensor " + kDorvit + "]\n");
  ASSERT_TRUE(eventually([&] {
    const auto list = watch.latest(a_list);
    return (list && !has(*list, kSensorId)) || sensor_configs(watch).size() < 6;
  })) << a.log();
  EXPECT_EQ(sensor_configs(watch).size(), 6u);

  // A quits: B's sensor is still there, and its state still comes.
  a.quit();
  ASSERT_TRUE(eventually([&] { return watch.latest(a_status) == "offline"; }));
  b.write_table(table_of(1234, 812));
  ASSERT_TRUE(eventually([&] { return has(*watch.latest(kSensorState), "\"co2\":1234"); }))
      << b.log();
  EXPECT_EQ(sensor_configs(watch).size(), 6u);
  EXPECT_FALSE(ever_cleared(watch));
  for (const auto& config : sensor_configs(watch)) EXPECT_FALSE(has(config, "availability"));

  // B drops it too: nobody online publishes it now, so it goes.
  b.settings("[Sensor " + kDorvit + "]\n");
  EXPECT_TRUE(eventually([&] { return sensor_configs(watch).empty(); })) << b.log();
  EXPECT_TRUE(eventually([&] { return watch.latest(kSensorState) == ""; })) << b.log();

  // B takes the broker out of its file: all it published is cleared (the
  // Dorvit's configs too: A, offline, publishes them no more); what A left
  // on its Quit stays, its Dorvit's last state among it.
  b.settings(both, false);
  const std::string a_name = a_status.substr(7, a_status.size() - 7 - 7);
  const auto only_a_left = [&] {
    std::vector<std::string> left;
    for (const auto& [topic, payload] : watch.latest()) {
      if (!payload.empty()) left.push_back(topic);
    }
    return left == std::vector<std::string>{
                       "homeassistant/binary_sensor/tolvek_" + a_name + "/status/config",
                       kDorvitState, a_list, a_status};
  };
  EXPECT_TRUE(eventually(only_a_left)) << [&] {
    std::string left;
    for (const auto& [topic, payload] : watch.latest())
      if (!payload.empty()) left += topic + " = " + payload + "\n";
    return left + b.log();
  }();
  b.quit();
}

// With `worst` and no sections, the selected sensor is published whichever
// sensor the icon follows: nothing is cleared as the worst one changes.
TEST_F(MqttEndToEnd, WorstMovingBetweenSensorsClearsNothing) {
  TestBroker broker;
  TopicWatch watch(broker.port());
  write_file(
      home_ / "Tolvek_settings.ini",
      "[Display]\nsensor = worst\n[MQTT]\nbroker = 127.0.0.1:" + std::to_string(broker.port()) +
          "\nusername = " + TestBroker::kUser + "\npassword_file = mqtt-password\n");
  start();
  const std::string service = watcher_->wait_for_item();
  const std::pair<int, int> tables[] = {{900, 1500}, {1600, 700}, {800, 1900}, {2000, 600}};
  for (const auto& [sensor, dorvit] : tables) {
    write_table(table_of(sensor, dorvit));
    ASSERT_TRUE(eventually(
        [&, sensor = sensor] {
          const auto state = watch.latest(kSensorState);
          return state && has(*state, "\"co2\":" + std::to_string(sensor));
        },
        60s))
        << log();
  }
  EXPECT_FALSE(ever_cleared(watch));
  EXPECT_FALSE(watch.latest(kDorvitState).has_value());
  EXPECT_EQ(sensor_configs(watch).size(), 6u);
  quit(service);
}

}  // namespace
}  // namespace tolvek::testing
