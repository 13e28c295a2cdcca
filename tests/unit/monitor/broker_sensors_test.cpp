// Sensors from the MQTT broker, handed to the monitor beside the data file,
// driven cycle by cycle on the fake clock with the recording tray.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devicedata/broker_table.hpp"
#include "devicedata/data_file.hpp"
#include "history/log_file.hpp"
#include "history/log_line.hpp"
#include "history/readings_store.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/broker/broker_feed.hpp"
#include "monitor/monitor_cycle.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using testing::FakePlatform;
using testing::make_table;
using testing::only;
using testing::RecordingIcon;
using testing::sensor_record;

constexpr double T0 = FakePlatform::kStartClock;

std::string alert(const std::string& title, const std::string& co2) {
  return "notify " + title + "|Increased level of CO2 detected in Office: " + co2 +
         "ppm \nPlease open the windows to ventilate your room";
}

class BrokerSensorsCycle : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // A scanner's sensor in the data file, whose bytes never change.
    testing::write_data_file(dataPath, make_table({{"AA", sensor_record(std::int64_t{600})}}));
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", nullptr, tray_menu);
  }

  void use(FollowedSensor followed, std::int64_t max_age, HistorySettings history = {}) {
    Settings s;
    s.display.sensor = followed;
    s.history = history;
    s.mqtt.max_age = max_age;
    SensorSection office{"office", "Office"};
    office.mqtt = "home/office";
    s.sensors = {office};
    settings.store(s);
  }

  // What the MQTT listener hands over: the office's CO2 heard now.
  void hear_office(double co2) {
    BrokerSensor office{"office", "", {}, fake().now()};
    office.reading.co2 = co2;
    broker_sensors(testing::monitor_state()) =
        std::make_shared<const BrokerSensors>(BrokerSensors{office});
  }

  // Runs the monitor; during the k-th 5-second sleep (before the k-th
  // reload, k from 1) `during(k)` runs; Quit comes during the `cycles`-th.
  void run(int cycles, std::function<void(int)> during) {
    auto count = std::make_shared<int>(0);
    fake().on_sleep([=](RecordingIcon& icon, double seconds, int) {
      if (seconds != kCyclePause) return;
      during(++*count);
      if (*count == cycles) exit_tray(icon);
    });
    EXPECT_EQ(run_monitor(testing::monitor_state(), *icon_), 0);
  }

  std::unique_ptr<RecordingIcon> icon_;
};

// The favourite is a broker sensor: its CO2 sets the band and alerts, its
// line is the tooltip; unheard for longer than max_age it is no sensor, and
// the icon goes grey. The table is stored again only when something in it
// changed.
TEST_F(BrokerSensorsCycle, TheFavouriteFromTheBrokerIsIndicatedUntilItAgesOut) {
  use(FollowedSensor::favourite, 20);
  state.store("office");
  hear_office(1500);
  std::shared_ptr<const DeviceTable> second;
  std::vector<std::string> tooltips;
  run(8, [&](int sleep) {
    tooltips.push_back(icon_->tooltip());
    if (sleep == 2) second = dict_devices.load();
    if (sleep == 3) {
      EXPECT_EQ(dict_devices.load(), second) << "nothing changed, yet the table was replaced";
      hear_office(2500);  // at T0 + 10: aged out after T0 + 30
    }
    if (sleep == 4) {
      EXPECT_NE(dict_devices.load(), second);
    }
  });
  EXPECT_EQ(only(fake().journal(), {"image", "notify", "launch"}),
            (Ops{"launch", "image orange", alert("High level of CO2 detected", "1500"), "image red",
                 alert("Critical level of CO2 detected", "2500"), "image grey"}));
  EXPECT_EQ(tooltips[1], "Office | CO2: 1500ppm");
  EXPECT_EQ(tooltips[3], "Office | CO2: 2500ppm");
  EXPECT_EQ(tooltips[6], "Office | CO2: 2500ppm");  // T0 + 30: still current
  EXPECT_EQ(icon_->tooltip(), "Tolvek Tray, no sensor selected");
  // The data file's sensor is still there, and selectable.
  EXPECT_EQ(*dict_devices.load(), make_table({{"AA", sensor_record(std::int64_t{600})}}));
}

TEST_F(BrokerSensorsCycle, ARoomOfABrokerSensorSaysWhenItHasNoReading) {
  use(FollowedSensor::each, 20);
  hear_office(800);
  std::string heard;
  run(6, [&](int sleep) {
    if (sleep == 2) heard = icon_->room("tolvek-tray-office")->tooltip();
  });
  EXPECT_EQ(heard, "Office | CO2: 800ppm");
  RecordingIcon* room = icon_->room("tolvek-tray-office");
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->image(), "grey");
  EXPECT_EQ(room->tooltip(), "Tolvek Tray, no reading from Office");
}

// A changed reading from the broker is a new reading for the log and the
// trend, the data file's unchanged sensor is not; the broker's line leaves
// empty what it does not measure.
TEST_F(BrokerSensorsCycle, AChangedBrokerReadingIsLoggedAndTakenForTheTrend) {
  historyLogPath = home_.path() / kLogFileName;
  use(FollowedSensor::favourite, 660, {.log = true, .keep_days = 31, .chart = false});
  Settings s = *settings.load();
  s.display.trend = true;
  settings.store(s);
  state.store("AA");
  hear_office(900);
  // Cycle 14 is more than a minute after the first: the log takes a sensor
  // once a minute.
  run(15, [&](int sleep) {
    if (sleep == 14) hear_office(950);
  });
  std::ifstream log(historyLogPath, std::ios::binary);
  std::vector<LogLine> lines;
  std::string text;
  std::getline(log, text);
  EXPECT_EQ(text + "\n", kLogHeader);
  while (std::getline(log, text)) {
    auto line = parse_csv_line(text);
    ASSERT_TRUE(line) << text;
    lines.push_back(std::move(*line));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].key, "AA");
  EXPECT_EQ(lines[1].key, "office");
  EXPECT_EQ(lines[2].key, "office");
  EXPECT_EQ(lines[2].values[LogField::co2], 950);
  for (const auto field : {LogField::temperature, LogField::humidity, LogField::pressure,
                           LogField::battery, LogField::rssi})
    EXPECT_FALSE(lines[2].values[field]) << field;
  EXPECT_EQ(readings.recent("AA").size(), 1u);
  EXPECT_EQ(readings.recent("office").size(), 2u);
}

struct ScannerCase {
  const char* what;
  FollowedSensor followed;
  std::vector<std::string> rooms;  // each room's key
  std::string selected;
  bool file_sensor;        // the data file holds AA
  bool named_file_sensor;  // a section names AA, without `mqtt`
  bool wanted;
};

TEST(ScannerWanted, OnlyWhileASensorFollowedMayComeFromTheDataFile) {
  const ScannerCase cases[] = {
      {"SelectedSection", FollowedSensor::favourite, {}, "office", true, true, false},
      {"SelectedAnnounced", FollowedSensor::favourite, {}, "announced", true, true, false},
      {"SelectedFromTheFile", FollowedSensor::favourite, {}, "AA", false, false, true},
      {"NoneSelected", FollowedSensor::favourite, {}, "", false, false, true},
      {"WorstOfBrokerSensors", FollowedSensor::worst, {}, "AA", false, false, false},
      {"WorstWithAFileSensor", FollowedSensor::worst, {}, "", true, false, true},
      {"WorstWithANamedFileSensor", FollowedSensor::worst, {}, "", false, true, true},
      {"RoomsOfBrokerSensors",
       FollowedSensor::each,
       {"office", "announced"},
       "AA",
       true,
       true,
       false},
      {"ARoomOfTheFile", FollowedSensor::each, {"office", "AA"}, "office", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings options;
    options.display.sensor = c.followed;
    SensorSection office{"office", "Office"};
    office.mqtt = "home/office";
    options.sensors = {office};
    if (c.named_file_sensor) options.sensors.push_back({"AA", "Hall"});
    DeviceTable file;
    if (c.file_sensor) file.set("AA", testing::sensor_record(std::int64_t{600}));
    const BrokerSensor announced{"announced", "", {700, {}, {}, {}, {}}, 0};
    const DeviceTable table = merge_broker_sensors(file, {announced}, 0, 60);
    RoomTable rooms;
    for (const auto& key : c.rooms) rooms.rooms[rooms.room_count++].key = key;
    EXPECT_EQ(scanner_wanted(options, table, c.selected, rooms), c.wanted);
  }
  // Nothing from the broker at all: as it always was.
  EXPECT_TRUE(scanner_wanted(Settings{}, DeviceTable{}, "office", RoomTable{}));
}

}  // namespace
}  // namespace tolvek
