#include "selection/menu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "monitor/base/version.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/favourite_file.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Labels = std::vector<std::string>;
using testing::BuiltItem;
using testing::labels;
using testing::make_table;
using testing::RecordingIcon;
using testing::sensor_record;

std::string line(const std::string& key, const std::string& co2) {
  return "Tolvek Sensor | MAC: " + key +
         " | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | P: 998.25mbar | CO2: " + co2 +
         "ppm";
}

class Menu : public testing::ProgramTest {
 protected:
  // Builds the menu as the facility does, with `table` and `selected`.
  void show(DeviceTable table, std::string selected) {
    dict_devices.store(std::move(table));
    state.store(std::move(selected));
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", nullptr, tray_menu);
  }
  std::vector<BuiltItem> main() const { return icon_->menu(); }
  std::vector<BuiltItem> sensors() const { return icon_->menu().at(main().size() - 2).submenu; }

  std::unique_ptr<RecordingIcon> icon_;
};

const DeviceTable kTwo = make_table(
    {{"BB", sensor_record(std::int64_t{900})}, {"AA", sensor_record(std::int64_t{1500})}});

TEST_F(Menu, EmptyTableShowsThePlaceholder) {
  show(DeviceTable{}, "AA");
  EXPECT_EQ(labels(main()), (Labels{VERSION_STRING, "Select sensor", "Quit"}));
  EXPECT_FALSE(main()[0].enabled);
  EXPECT_TRUE(main()[1].enabled);
  EXPECT_TRUE(main()[2].enabled);
  ASSERT_EQ(sensors().size(), 1u);
  EXPECT_EQ(sensors()[0].label, "scanning... come back later...");
  EXPECT_FALSE(sensors()[0].enabled);
  EXPECT_FALSE(sensors()[0].has_action);
}

TEST_F(Menu, SelectedSensorInTheTable) {
  show(kTwo, "AA");
  EXPECT_EQ(labels(main()), (Labels{VERSION_STRING, line("AA", "1500"), "Select sensor", "Quit"}));
  EXPECT_FALSE(main()[1].enabled);
  EXPECT_FALSE(main()[1].has_action);
  // Table order, every item an enabled radio item, only the selection checked.
  EXPECT_EQ(labels(sensors()), (Labels{line("BB", "900"), line("AA", "1500")}));
  for (const auto& item : sensors()) {
    EXPECT_TRUE(item.enabled);
    EXPECT_TRUE(item.radio);
    EXPECT_TRUE(item.has_action);
  }
  EXPECT_FALSE(sensors()[0].checked);
  EXPECT_TRUE(sensors()[1].checked);
}

TEST_F(Menu, SelectedSensorNotInTheTable) {
  for (const char* selected : {"CC", "aa", ""}) {
    show(kTwo, selected);
    EXPECT_EQ(labels(main()), (Labels{VERSION_STRING, "Select sensor", "Quit"})) << selected;
    EXPECT_FALSE(sensors()[0].checked || sensors()[1].checked) << selected;
  }
}

TEST_F(Menu, DeviceThatCannotBeSummarisedIsListedByItsKey) {
  show(make_table({{"AA", sensor_record(std::int64_t{1500})},
                   {"BAD", {std::int64_t{1}, std::int64_t{2}}},
                   {"BB", sensor_record(std::int64_t{900})}}),
       "BAD");
  // Left out of the main menu, listed and checked in the submenu.
  EXPECT_EQ(labels(main()), (Labels{VERSION_STRING, "Select sensor", "Quit"}));
  EXPECT_EQ(labels(sensors()), (Labels{line("AA", "1500"), "BAD", line("BB", "900")}));
  EXPECT_TRUE(sensors()[1].radio);
  EXPECT_TRUE(sensors()[1].enabled);
  EXPECT_TRUE(sensors()[1].checked);

  ASSERT_TRUE(icon_->choose(line("BB", "900")));
  icon_->rebuild_menu();
  EXPECT_EQ(labels(main())[1], line("BB", "900"));
  ASSERT_TRUE(icon_->choose("BAD"));
  EXPECT_EQ(*state.load(), "BAD");
}

TEST_F(Menu, NamedSensorsAreListedByName) {
  Settings options;
  // Keys match exactly: "aa" names nothing here.
  options.sensors = {{"AA", "Bedroom"}, {"aa", "Attic"}, {"BAD", "Cellar"}, {"BB", ""}};
  settings.store(options);
  const std::string bedroom =
      "Bedroom | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | P: 998.25mbar | CO2: "
      "1500ppm";
  show(make_table({{"BB", sensor_record(std::int64_t{900})},
                   {"AA", sensor_record(std::int64_t{1500})},
                   {"BAD", {std::int64_t{1}, std::int64_t{2}}}}),
       "AA");
  EXPECT_EQ(labels(main()), (Labels{VERSION_STRING, bedroom, "Select sensor", "Quit"}));
  EXPECT_EQ(labels(sensors()), (Labels{line("BB", "900"), bedroom, "Cellar"}));
  EXPECT_TRUE(sensors()[1].checked);
  ASSERT_TRUE(icon_->choose("Cellar"));
  EXPECT_EQ(*state.load(), "BAD");
}

TEST_F(Menu, ChoosingASensorSelectsAndRemembersItAndNothingElse) {
  show(kTwo, "AA");
  fake().take_journal();
  ASSERT_TRUE(icon_->choose("MAC: BB"));
  EXPECT_EQ(*state.load(), "BB");
  EXPECT_EQ(read_favourite(configPath), "BB");
  EXPECT_EQ(fake().journal(), std::vector<std::string>{});  // no rebuild, image or tooltip

  // The check marks follow at the next build.
  EXPECT_TRUE(sensors()[1].checked);
  icon_->rebuild_menu();
  EXPECT_TRUE(sensors()[0].checked);
  EXPECT_FALSE(sensors()[1].checked);

  // Choosing the checked one again rewrites the same file.
  std::filesystem::remove(configPath);
  ASSERT_TRUE(icon_->choose("MAC: BB"));
  EXPECT_EQ(*state.load(), "BB");
  EXPECT_EQ(read_favourite(configPath), "BB");
}

TEST_F(Menu, SelectionHoldsWhenTheFavouriteFileCannotBeWritten) {
  std::filesystem::create_directory(configPath);
  show(kTwo, "AA");
  testing::StderrCapture err;
  ASSERT_TRUE(icon_->choose("MAC: BB"));
  EXPECT_EQ(*state.load(), "BB");
  const std::string text = err.text();
  EXPECT_EQ(text.rfind("Tolvek Tray: ", 0), 0u) << text;
  EXPECT_NE(text.find("Tolvek_config.ini"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST_F(Menu, QuitHidesTheIconAndStopsTheEventLoop) {
  show(kTwo, "AA");
  fake().take_journal();
  ASSERT_TRUE(icon_->choose("Quit"));
  EXPECT_EQ(fake().journal(), (std::vector<std::string>{"visible 0", "stop"}));
  EXPECT_FALSE(icon_->visible());
  EXPECT_TRUE(icon_->stopped());
}

TEST_F(Menu, SnoozeItemSitsBeforeSelectSensorAlsoWhenGrey) {
  Settings options;
  options.alerts.snooze = true;
  settings.store(options);
  show(kTwo, "AA");
  EXPECT_EQ(labels(main()), (Labels{VERSION_STRING, line("AA", "1500"), "Mute alerts for 1 hour",
                                    "Select sensor", "Quit"}));
  // Nothing selected: the icon is grey, the item stays.
  show(kTwo, "");
  EXPECT_EQ(labels(main()),
            (Labels{VERSION_STRING, "Mute alerts for 1 hour", "Select sensor", "Quit"}));
  EXPECT_TRUE(main()[1].enabled);
  EXPECT_TRUE(main()[1].has_action);
}

}  // namespace
}  // namespace tolvek
