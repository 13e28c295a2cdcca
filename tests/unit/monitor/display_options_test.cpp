// The [Display] options: the label, the trend arrow and the worst sensor,
// driven cycle by cycle on the fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "history/readings_store.hpp"
#include "monitor/base/followed_sensor.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/fresh_menu.hpp"
#include "monitor/rooms/glance_indication.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using testing::make_table;
using testing::only;
using testing::RecordingIcon;
using testing::sensor_record;

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

std::string named(const std::string& name, const std::string& co2) {
  return name +
         " | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | P: 998.25mbar | CO2: " + co2 +
         "ppm";
}

std::string line(const std::string& key, const std::string& co2) {
  return named("Tolvek Sensor | MAC: " + key, co2);
}

std::string notify(const std::string& title, const std::string& co2, const std::string& room = "") {
  return "notify " + title + "|Increased level of CO2 detected" + (room.empty() ? "" : " in ") +
         room + ": " + co2 + "ppm \nPlease open the windows to ventilate your room";
}

DeviceTable one(double co2) {
  return make_table({{"AA", sensor_record(co2)}});
}

class DisplayOptions : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", image("grey"), tray_menu);
    state.store("AA");
  }

  void use(DisplaySettings display, std::vector<SensorSection> sensors = {}) {
    Settings s;
    s.display = display;
    s.sensors = std::move(sensors);
    settings.store(s);
  }

  // One monitor cycle, a minute after the last: the readings taken when the
  // file brought new bytes, then the indication. Returns its operations.
  Ops cycle(DeviceTable table, bool fresh = true) {
    fake().advance(60);
    dict_devices.store(std::move(table));
    fake().take_journal();
    keep_readings(testing::monitor_state().room_table, fresh);
    apply_indication(testing::monitor_state(), *icon_, images_);
    return fake().take_journal();
  }

  std::string readings_line() {
    const auto menu = icon_->menu();
    return menu.size() > 1 ? menu[1].label : "";
  }

  std::unique_ptr<RecordingIcon> icon_;
  IconImages images_{image("grey"),   image("green"),  image("greenyellow"),
                     image("yellow"), image("orange"), image("red")};
};

TEST_F(DisplayOptions, LabelShowsTheWholeValueAndIsSentOnlyWhenItChanges) {
  use({.label = true});
  EXPECT_EQ(only(cycle(one(1500.5)), {"label"}), Ops{"label 1500 ppm|8888 ppm"});
  EXPECT_EQ(icon_->label(), "1500 ppm");
  EXPECT_EQ(icon_->tooltip(), line("AA", "1500"));
  EXPECT_EQ(only(cycle(one(1500.9)), {"label"}), Ops{});
  EXPECT_EQ(only(cycle(one(1620)), {"label"}), Ops{"label 1620 ppm|8888 ppm"});
  EXPECT_EQ(only(cycle(one(-5.7)), {"label"}), Ops{"label -5 ppm|8888 ppm"});

  // Grey empties it, once.
  EXPECT_EQ(only(cycle(make_table({})), {"label"}), Ops{"label |8888 ppm"});
  EXPECT_EQ(only(cycle(make_table({})), {"label"}), Ops{});
  EXPECT_EQ(only(cycle(one(700)), {"label"}), Ops{"label 700 ppm|8888 ppm"});

  // Turned off: cleared once, then never sent again.
  use({});
  EXPECT_EQ(only(cycle(one(800)), {"label"}), Ops{"label |"});
  EXPECT_EQ(only(cycle(one(900)), {"label"}), Ops{});
  EXPECT_EQ(only(cycle(make_table({})), {"label"}), Ops{});
}

TEST_F(DisplayOptions, TrendArrowAfterFiveMinutesOfReadings) {
  const struct {
    double per_minute;
    const char* arrow;
  } cases[] = {{0, "\u2192"}, {1.5, "\u2192"}, {5, "\u2197"},  {-5, "\u2198"},
               {8, "\u2197"}, {12, "\u2191"},  {-12, "\u2193"}};
  use({.label = true, .trend = true});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.per_minute);
    readings.clear();
    // Minute by minute; five minutes of readings make the first trend.
    for (int minute = 0; minute <= 5; ++minute) {
      const double co2 = 1200 + c.per_minute * minute;
      cycle(one(co2));
      const std::string whole = std::to_string(static_cast<int>(co2));
      const std::string arrow = minute < 5 ? "" : std::string(" ") + c.arrow;
      EXPECT_EQ(icon_->tooltip(), line("AA", whole) + arrow) << minute;
      EXPECT_EQ(icon_->label(), whole + " ppm" + arrow) << minute;
    }
  }
  // The guide makes room for an arrow.
  EXPECT_EQ(only(cycle(make_table({})), {"label"}), Ops{"label |8888 ppm \u2197"});
}

TEST_F(DisplayOptions, NoTrendAcrossGreyOrFromUnchangedBytes) {
  use({.trend = true});
  for (int minute = 0; minute < 10; ++minute) cycle(one(1100 + 5 * minute));
  EXPECT_EQ(icon_->tooltip(), line("AA", "1145") + " \u2197");

  // A grey cycle breaks the series until it is older than the 15 minutes.
  cycle(make_table({}));
  for (int minute = 1; minute <= 15; ++minute) {
    cycle(one(1100 + 5 * minute));
    EXPECT_EQ(icon_->tooltip(), line("AA", std::to_string(1100 + 5 * minute))) << minute;
  }
  cycle(one(1200));
  EXPECT_EQ(icon_->tooltip(), line("AA", "1200") + " \u2197");

  // Cycles that read the same bytes again add no readings.
  readings.clear();
  cycle(one(1000));
  cycle(one(1010));
  for (int i = 0; i < 10; ++i) cycle(one(1010), false);
  EXPECT_EQ(icon_->tooltip(), line("AA", "1010"));
  cycle(one(1020));
  EXPECT_EQ(icon_->tooltip(), line("AA", "1020") + " \u2192");

  // A sensor that is missing from the scan is grey too.
  cycle(make_table({{"BB", sensor_record(800.0)}}));
  for (int i = 0; i < 3; ++i) cycle(one(1030 + 10 * i));
  EXPECT_EQ(icon_->tooltip(), line("AA", "1050"));

  // Without an option that needs them, no readings are kept.
  use({.label = true});
  cycle(one(1000));
  EXPECT_EQ(readings.sensors(), 0u);
  EXPECT_EQ(icon_->label(), "1000 ppm");
}

TEST_F(DisplayOptions, WorstSensorDecidesBandTooltipAndReadingsLine) {
  // The tooltip is the followed sensor's line as it is: it names the sensor
  // already, by its name or its key.
  use({.sensor = FollowedSensor::worst}, {{"BB", "Office"}});
  const auto kHigh = "High level of CO2 detected";
  // BB and CC tie: the first in the table wins; the favourite AA is lower.
  EXPECT_EQ(cycle(make_table({{"AA", sensor_record(std::int64_t{800})},
                              {"BB", sensor_record(std::int64_t{1500})},
                              {"CC", sensor_record(std::int64_t{1500})}})),
            (Ops{"image orange", "rebuild", "withdraw", notify(kHigh, "1500", "Office"),
                 "tooltip " + named("Office", "1500")}));
  EXPECT_EQ(readings_line(), named("Office", "1500"));
  // The favourite keeps its check mark.
  const auto sensors = icon_->menu()[2].submenu;
  ASSERT_EQ(sensors.size(), 3u);
  EXPECT_TRUE(sensors[0].checked);
  EXPECT_FALSE(sensors[1].checked);
  EXPECT_EQ(sensors[1].label, named("Office", "1500"));

  // Another sensor in the same band: no alert, but the menu names it.
  EXPECT_EQ(cycle(make_table({{"AA", sensor_record(std::int64_t{800})},
                              {"BB", sensor_record(std::int64_t{1500})},
                              {"CC", sensor_record(std::int64_t{1501})}})),
            (Ops{"rebuild", "tooltip " + line("CC", "1501")}));
  EXPECT_EQ(readings_line(), line("CC", "1501"));
  // The same sensor again: nothing but the tooltip.
  EXPECT_EQ(cycle(make_table({{"AA", sensor_record(std::int64_t{800})},
                              {"CC", sensor_record(std::int64_t{1450})}})),
            (Ops{"tooltip " + line("CC", "1450")}));

  // The favourite becomes the worst and crosses into red.
  EXPECT_EQ(
      cycle(make_table(
          {{"AA", sensor_record(std::int64_t{2100})}, {"CC", sensor_record(std::int64_t{1450})}})),
      (Ops{"withdraw", "image red", "rebuild", notify("Critical level of CO2 detected", "2100"),
           "tooltip " + line("AA", "2100")}));
}

// Beside a label or number that show each reading, the menu's readings
// follow too, refreshed in place once per cycle that changed them; the plain
// menu keeps the texts of its last rebuild.
TEST_F(DisplayOptions, MenuReadingsFollowEachCycleBesideTheLabelOrTheNumber) {
  const struct {
    const char* name;
    DisplaySettings display;
    bool follows;
  } cases[] = {
      {"plain", {}, false},
      {"trend alone", {.trend = true}, false},
      {"label", {.label = true}, true},
      {"number icon", {.icon = IconStyle::number}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::monitor_state().previous_color() = "green";
    testing::monitor_state().room_table.rooms[0].glance = {};
    testing::monitor_state().menu_text_seen.clear();
    use(c.display);
    auto refreshes = [&](DeviceTable table) {
      cycle(std::move(table));
      refresh_menu_readings(testing::monitor_state(), *icon_);
      return only(fake().take_journal(), {"refresh menu"}).size();
    };
    // Entering a band rebuilds the menu; the first cycle in the mode also
    // refreshes it, as the menu shown may be older.
    EXPECT_EQ(refreshes(one(900)), c.follows ? 1u : 0u);
    EXPECT_EQ(readings_line(), line("AA", "900"));
    EXPECT_EQ(refreshes(one(950)), c.follows ? 1u : 0u);
    EXPECT_EQ(readings_line(), line("AA", c.follows ? "950" : "900"));
    // The same text again, or a grey cycle (which rebuilds anyway): nothing.
    EXPECT_EQ(refreshes(one(950)), 0u);
    EXPECT_EQ(refreshes(make_table({})), 0u);
    // Where the readings follow, so does the sensor list, built as it opens;
    // the plain list keeps the labels of its last rebuild.
    const auto menu = icon_->menu();
    const auto select = std::find_if(
        menu.begin(), menu.end(), [](const auto& item) { return item.label == "Select sensor"; });
    ASSERT_NE(select, menu.end());
    EXPECT_EQ(select->source.submenu_when_opened, c.follows);
  }
}

// The check compares the menu's own lines, the readings among them, and
// never builds a submenu: the sensor list would cost as much as the table,
// every cycle.
TEST_F(DisplayOptions, TheFreshReadingsCheckBuildsNoSubmenu) {
  int list_builds = 0;
  std::vector<platform::MenuItem> menu(3);
  menu[0].label = "v1";
  menu[1].label = line("AA", "900");
  menu[2].label = "Select sensor";
  menu[2].submenu = [&list_builds] {
    ++list_builds;
    std::vector<platform::MenuItem> sensors(1);
    sensors[0].label = line("AA", "900");
    return sensors;
  };
  EXPECT_EQ(menu_readings_text(menu), "v1\n" + line("AA", "900") + "\nSelect sensor\n");
  EXPECT_EQ(list_builds, 0);

  // Through the program's own menu, on the label: BB is in the list alone.
  use({.label = true});
  dict_devices.store(
      make_table({{"AA", sensor_record(900.0)}, {"BB", sensor_record(std::int64_t{1700})}}));
  const std::string text = menu_readings_text(tray_menu());
  EXPECT_THAT(text, ::testing::HasSubstr(line("AA", "900")));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("MAC: BB")));
}

TEST(FollowedSensor, WorstIsTheHighestNumberFirstOfEquals) {
  const DeviceTable table = make_table({{"AA", sensor_record(900.0)},
                                        {"NN", sensor_record(std::nan(""))},
                                        {"XX", sensor_record(NotANumber{})},
                                        {"BB", sensor_record(std::int64_t{1200})},
                                        {"CC", sensor_record(1200.0)},
                                        {"EE", DeviceRecord{}}});
  EXPECT_EQ(followed_sensor(table, "AA", FollowedSensor::worst), "BB");
  EXPECT_EQ(followed_sensor(table, "AA", FollowedSensor::favourite), "AA");
  EXPECT_EQ(followed_sensor(table, "", FollowedSensor::favourite), "");
  EXPECT_EQ(followed_sensor(DeviceTable{}, "AA", FollowedSensor::worst), "");
  EXPECT_EQ(followed_sensor(make_table({{"NN", sensor_record(std::nan(""))}}), "AA",
                            FollowedSensor::worst),
            "");
  EXPECT_EQ(followed_sensor(make_table({{"AA", sensor_record(-3.0)}}), "", FollowedSensor::worst),
            "AA");
}

}  // namespace
}  // namespace tolvek
