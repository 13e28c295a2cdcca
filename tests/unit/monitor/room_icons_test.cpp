// sensor = each: an icon for each room, driven cycle by cycle on the fake
// clock with the recording tray.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "glance/number_icon.hpp"
#include "history/readings_store.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/rooms/glance_indication.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/startup/demo.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using ::testing::ElementsAre;
using testing::make_table;
using testing::only;
using testing::RecordingIcon;
using testing::sensor_record;

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

// The tooltip and menu line of a sensor made by `sensor_record`: everything but the name and the
// CO2 value is the same for each record.
std::string named(const std::string& name, const std::string& co2) {
  return name +
         " | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | P: 998.25mbar | CO2: " + co2 +
         "ppm";
}

// The colons stay in titles and tooltips but become underscores in icon ids, as in
// `tolvek-tray-D4_CA_6E_00_00_03`.
const std::string kKitchen = "D4:CA:6E:00:00:03";

// `icon_` is the program's own icon, and the rooms' icons are reached through it. A test stores
// settings with `use`, feeds a table to `cycle`, then looks at the operations returned and at the
// icons. The room table and other monitor state last from one cycle to the next within a test.
class RoomIcons : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", image("grey"), tray_menu);
    // The selected sensor, which counts once no room has an icon of its own.
    state.store("AA");
  }

  void use(std::vector<SensorSection> sensors, DisplaySettings display = {}) {
    Settings s;
    s.display = display;
    // Set after the copy, so a caller's `display` chooses the style and label but can't turn off
    // the icons for each room.
    s.display.sensor = FollowedSensor::each;
    s.sensors = std::move(sensors);
    settings.store(s);
  }
  // Three rooms, the third without a name.
  static std::vector<SensorSection> three() {
    return {{"AA", "Bedroom"}, {"BB", "Office"}, {kKitchen, ""}};
  }

  // One cycle's operations, tooltips left out.
  Ops cycle(DeviceTable table) {
    fake().advance(5);
    dict_devices.store(std::move(table));
    // Drops what was journalled since the last cycle, such as operations made by the test itself,
    // so that `ops` holds this cycle's alone.
    fake().take_journal();
    // Readings are kept before the indication runs, so the icons are drawn from a room table that
    // has already seen this cycle.
    keep_readings(testing::monitor_state().room_table, true);
    apply_indication(testing::monitor_state(), *icon_, images_);
    Ops ops;
    for (auto& op : fake().take_journal()) {
      // Searched for anywhere in the text, because a room's operations begin with its id, as in
      // `[tolvek-tray-AA] tooltip ...`.
      if (op.find("tooltip ") == std::string::npos) ops.push_back(std::move(op));
    }
    return ops;
  }

  // Takes the id without its prefix and with underscores for colons. It throws for a missing icon,
  // which fails the test with the id instead of following a null pointer. Call it again after a
  // cycle that may remove or remake the icon.
  RecordingIcon& room(const std::string& id) {
    RecordingIcon* r = icon_->room("tolvek-tray-" + id);
    if (!r) throw std::runtime_error("no room icon " + id);
    return *r;
  }

  std::unique_ptr<RecordingIcon> icon_;
  IconImages images_{image("grey"),   image("green"),  image("greenyellow"),
                     image("yellow"), image("orange"), image("red")};
};

TEST_F(RoomIcons, EachRoomHasAnIconThatFollowsItsOwnSensor) {
  use(three(), {.icon = IconStyle::gauge, .label = true});
  const auto ops = cycle(make_table({{"AA", sensor_record(500)},
                                     {"BB", sensor_record(1500)},
                                     {"CC", sensor_record(2500)},
                                     {kKitchen, sensor_record(800)}}));
  // In the order of the sections, with ids that stay the same from run to
  // run and titles a host can sort by.
  EXPECT_EQ(
      only(ops, {"room "}),
      (Ops{"room tolvek-tray-AA|Tolvek Tray: Bedroom", "room tolvek-tray-BB|Tolvek Tray: Office",
           "room tolvek-tray-D4_CA_6E_00_00_03|Tolvek Tray: " + kKitchen}));
  EXPECT_EQ(icon_->room_ids(), (std::vector<std::string>{"tolvek-tray-AA", "tolvek-tray-BB",
                                                         "tolvek-tray-D4_CA_6E_00_00_03"}));

  EXPECT_EQ(room("AA").image(), "green");
  EXPECT_EQ(room("AA").tooltip(), named("Bedroom", "500"));
  EXPECT_EQ(room("AA").label(), "500 ppm");
  EXPECT_EQ(room("BB").image(), "orange");
  EXPECT_EQ(room("BB").tooltip(), named("Office", "1500"));
  EXPECT_EQ(room("BB").label(), "1500 ppm");
  EXPECT_EQ(room("D4_CA_6E_00_00_03").image(), "greenyellow");
  // With no name in its section, the room goes by its key.
  EXPECT_EQ(room("D4_CA_6E_00_00_03").tooltip(), named("Tolvek Sensor | MAC: " + kKitchen, "800"));
  // One alert, from the office, naming it; CC has no section and no icon.
  EXPECT_EQ(only(ops, {"notify", "[tolvek-tray-AA] notify", "[tolvek-tray-BB] notify",
                       "[tolvek-tray-D4_CA_6E_00_00_03] notify"}),
            (Ops{"[tolvek-tray-BB] notify High level of CO2 detected|Increased level of CO2 "
                 "detected in Office: 1500ppm \nPlease open the windows to ventilate your room",
                 "[tolvek-tray-D4_CA_6E_00_00_03] notify Slightly increased level of CO2 "
                 "detected|Increased level of CO2 detected: 800ppm \nPlease open the windows to "
                 "ventilate your room"}));
  // The program's icon is left as it was, hidden behind the rooms'.
  EXPECT_EQ(only(ops, {"image", "tooltip", "label", "notify", "withdraw"}), Ops{});
  // Still the image given in `SetUp`. In the check above, the bare operation names match the
  // program's icon alone, since a room's operations start with its id in brackets.
  EXPECT_EQ(icon_->image(), "grey");
}

TEST_F(RoomIcons, ARoomWithoutAReadingIsGreyAndSaysWhose) {
  use(three());
  // Only the bedroom has a record; the other two icons come from their sections alone.
  cycle(make_table({{"AA", sensor_record(500)}}));
  EXPECT_EQ(room("AA").image(), "green");
  EXPECT_EQ(room("BB").image(), "grey");
  EXPECT_EQ(room("BB").tooltip(), "Tolvek Tray, no reading from Office");
  EXPECT_EQ(room("D4_CA_6E_00_00_03").tooltip(), "Tolvek Tray, no reading from " + kKitchen);
}

TEST_F(RoomIcons, MenuHasEveryRoomsLineAndNoSensorChoice) {
  Settings s;
  s.display.sensor = FollowedSensor::each;
  // The office has `own_icon` off, which takes away both its icon and its line in the other rooms'
  // menus.
  s.sensors = {{"AA", "Bedroom"}, {"BB", "Office", false}, {kKitchen, ""}};
  s.alerts.snooze = true;
  s.history.chart = true;
  settings.store(s);
  // The kitchen comes first here and second in the menu: the lines follow the sections, not the
  // table.
  cycle(make_table({{kKitchen, sensor_record(800)}, {"AA", sensor_record(500)}}));
  EXPECT_EQ(icon_->room("tolvek-tray-BB"), nullptr);
  for (const char* id : {"AA", "D4_CA_6E_00_00_03"}) {
    SCOPED_TRACE(id);
    EXPECT_THAT(labels(room(id).menu()),
                ElementsAre(version_line(), named("Bedroom", "500"),
                            named("Tolvek Sensor | MAC: " + kKitchen, "800"),
                            "Mute alerts for 1 hour", "Show history", "Quit"));
    // Each readings line carries its room's band; nothing else has an image.
    std::vector<std::string> images;
    for (const auto& item : room(id).menu())
      images.push_back(item.source.icon ? item.source.icon->name : "");
    EXPECT_THAT(images, ElementsAre("", "green", "greenyellow", "", "", ""));
  }
  // A band change in one room reaches the lines in the other's menu.
  cycle(make_table({{kKitchen, sensor_record(1500)}, {"AA", sensor_record(500)}}));
  // Item 0 is the version line and item 1 the bedroom, so item 2 is the kitchen, now at 1500
  // instead of 800. The bedroom's own reading has not changed.
  EXPECT_EQ(room("AA").menu()[2].source.icon->name, "orange");
  // Quit from any room's menu ends the program.
  EXPECT_TRUE(room("D4_CA_6E_00_00_03").choose("Quit"));
  // The choice was made on a room's icon, yet it is the program's icon that is hidden and stopped.
  EXPECT_FALSE(icon_->visible());
  EXPECT_TRUE(icon_->stopped());
}

TEST_F(RoomIcons, EditsAddAndRemoveIconsAndLeaveTheOthersAlone) {
  use(three());
  const auto table = make_table(
      {{"AA", sensor_record(500)}, {"BB", sensor_record(1500)}, {kKitchen, sensor_record(800)}});
  // The result is left unused: this cycle makes the three icons, and with the same table in the
  // next ones only the edits can cause operations.
  cycle(table);

  use({{"AA", "Bedroom"}, {kKitchen, ""}});
  auto ops = cycle(table);
  // The two left keep their icon and state; their menus lose the office.
  EXPECT_EQ(ops, (Ops{"room gone tolvek-tray-BB", "[tolvek-tray-AA] rebuild",
                      "[tolvek-tray-D4_CA_6E_00_00_03] rebuild"}));
  // The version line, two readings and "Quit"; the mute and history items are absent with the
  // default settings.
  EXPECT_EQ(labels(room("AA").menu()).size(), 4u);
  EXPECT_EQ(icon_->room_ids(),
            (std::vector<std::string>{"tolvek-tray-AA", "tolvek-tray-D4_CA_6E_00_00_03"}));

  // A new name is a new title: that icon is made again; a new room comes last.
  use({{"AA", "Bedroom"}, {"BB", "Office"}, {kKitchen, "Kitchen"}});
  // The renamed room's old icon goes before any new one is made, then the new icons follow the
  // order of the sections.
  ops = cycle(table);
  EXPECT_EQ(only(ops, {"room"}), (Ops{"room gone tolvek-tray-D4_CA_6E_00_00_03",
                                      "room tolvek-tray-BB|Tolvek Tray: Office",
                                      "room tolvek-tray-D4_CA_6E_00_00_03|Tolvek Tray: Kitchen"}));
  EXPECT_EQ(room("D4_CA_6E_00_00_03").tooltip(), named("Kitchen", "800"));
  EXPECT_EQ(room("BB").image(), "orange");

  // Back to one icon: the program's icon shows the selected sensor again.
  settings.store(Settings{});
  // `AA` is still the selected sensor from `SetUp`. Its name went with its section, so the tooltip
  // falls back to the key.
  ops = cycle(table);
  EXPECT_EQ(icon_->room_ids(), std::vector<std::string>{});
  EXPECT_EQ(icon_->image(), "green");
  EXPECT_EQ(icon_->tooltip(), named("Tolvek Sensor | MAC: AA", "500"));
}

// Three rooms' numbers changing with every reading, for hours: a couple of
// drawn images per icon stay, however many numbers went by.
TEST_F(RoomIcons, NumberImagesStayFewPerIcon) {
  use(three(), {.icon = IconStyle::number});
  // The bedroom runs from 500 to 649, the office from 1500 to 1798 and the kitchen from 800 to
  // 1247. These ranges don't overlap, so 450 different numbers go by while at most 8 drawn images
  // may be alive at the end.
  for (std::int64_t i = 0; i < 150; ++i) {
    cycle(make_table({{"AA", sensor_record(500 + i)},
                      {"BB", sensor_record(1500 + 2 * i)},
                      {kKitchen, sensor_record(800 + 3 * i)}}));
  }
  EXPECT_EQ(room("AA").image(),
            testing::pixels_name(glance::render_number_icon("649", "green", 16)));
  // Three rooms and the program's icon behind them.
  EXPECT_LE(fake().drawn_images_alive(), 2u * 4);
}

TEST_F(RoomIcons, WithoutRoomIconsTheSelectedSensorIsFollowed) {
  // The two sensors lie in different bands, so an orange icon can only come from `AA`, the
  // selected one, and not from `BB`, the one with a section.
  const auto table = make_table({{"AA", sensor_record(1500)}, {"BB", sensor_record(500)}});
  const struct {
    const char* name;
    std::vector<SensorSection> sensors;
    bool single_icon;
    // Text expected on standard error; empty means that nothing may be written there.
    const char* said;
  } cases[] = {
      {"no sections", {}, false, ""},
      {"every own_icon off", {{"BB", "Office", false}}, false, ""},
      {"a tray of one icon",
       {{"BB", "Office"}},
       true,
       "this tray cannot show an icon for each room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps one case's state out of the next, so the selected sensor, the kind of tray and the
    // settings are stored again after it. `icon_` itself is shared by the cases.
    testing::reset_program_state();
    state.store("AA");
    fake().single_icon_only(c.single_icon);
    use(c.sensors);
    testing::StderrCapture err;
    cycle(table);
    // A second cycle under the same conditions, in which a message that isn't remembered as said
    // would appear again.
    cycle(table);
    EXPECT_EQ(icon_->room_ids(), std::vector<std::string>{});
    EXPECT_EQ(icon_->image(), "orange");
    // The menu of the single icon offers the choice of sensor that the rooms' menus leave out.
    EXPECT_EQ(labels(icon_->menu())[2], "Select sensor");
    if (*c.said) {
      EXPECT_THAT(err.text(), ::testing::HasSubstr(c.said));
      // Said once.
      EXPECT_EQ(err.text().find('\n'), err.text().size() - 1);
    } else {
      EXPECT_EQ(err.text(), "");
    }
  }
}

TEST_F(RoomIcons, AtMostEightIconsAndTheRestSaidOnce) {
  std::vector<SensorSection> sensors;
  // Ten keys, `AA` to `JJ`, of which the eighth is `HH`.
  for (char c = 'A'; c <= 'J'; ++c) sensors.push_back({std::string(2, c), ""});
  use(sensors);
  testing::StderrCapture err;
  // An empty table is enough: the icons are made from the settings, before any reading arrives.
  cycle(DeviceTable{});
  cycle(DeviceTable{});
  EXPECT_EQ(icon_->room_ids().size(), kMaxRoomIcons);
  EXPECT_EQ(icon_->room_ids().back(), "tolvek-tray-HH");
  EXPECT_EQ(err.text(), "Tolvek Tray: 10 sensors have own_icon on; the first 8 get an icon\n");
}

TEST_F(RoomIcons, ShowHistoryOfARoomShowsThatRoomsPage) {
  Settings s;
  s.display.sensor = FollowedSensor::each;
  s.sensors = three();
  s.history.chart = true;
  settings.store(s);
  // Written out instead of calling `cycle`, because the history is filled by `keep_history`, and
  // the clock moves 60 at a time to set the readings apart.
  for (int i = 0; i < 3; ++i) {
    fake().advance(60);
    dict_devices.store(make_table({{"AA", sensor_record(500)}, {"BB", sensor_record(1500)}}));
    keep_history(testing::monitor_state().history_keeping, testing::monitor_state().room_table,
                 true);
    apply_indication(testing::monitor_state(), *icon_, images_);
  }
  const auto shown = historyShown.load();
  // The kitchen never had a record but still has its place, so the indices match the sections.
  // This check and the one on `day` must stop the test on failure, as the lines after them index
  // the lists.
  ASSERT_EQ(shown->rooms.size(), 3u);
  EXPECT_EQ(shown->rooms[1].key, "BB");
  ASSERT_FALSE(shown->rooms[1].day.empty());
  EXPECT_EQ(shown->rooms[1].day.back().co2, 1500);
}

}  // namespace
}  // namespace tolvek
