#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devicedata/sensor_string.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::make_table;
using testing::RecordingIcon;
using testing::sensor_record;

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

const std::string kKeyA = "AA:AA:AA:AA:AA:AA";
const std::string kKeyB = "BB:BB:BB:BB:BB:BB";

// Generation `g` of the scanner's table: every reading of every record
// carries `g`, so a table or record put together from two generations
// shows as lines no generation has.
DeviceTable generation(int g) {
  auto reading = [g](std::int64_t co2) {
    testing::Readings r;
    r.temp = std::int64_t{2000 + g};
    r.humi = std::int64_t{4000 + 10 * g};
    r.co2 = co2 + g;
    return sensor_record(r);
  };
  return make_table({{kKeyA, reading(600)}, {kKeyB, reading(2500)}});
}

// The title a notification for `co2` must carry.
std::string title_for(long co2) {
  if (co2 > 2000) return "Critical level of CO2 detected";
  if (co2 > 1400) return "High level of CO2 detected";
  if (co2 > 1000) return "Increased level of CO2 detected";
  return "Slightly increased level of CO2 detected";
}

using Threads = testing::ProgramTest;

// The event thread selects sensors and builds menus while the monitor thread
// replaces the table and indicates. Every menu, tooltip and notification is
// recorded and must be one that a single whole table and a single whole key
// give; ThreadSanitizer watches the same run for unguarded access.
TEST_F(Threads, ReadersOnlySeeWholeTablesAndKeys) {
  constexpr int kRounds = 300;
  std::vector<DeviceTable> tables;
  std::map<std::vector<std::string>, int> submenu_of;  // whole submenus, by generation
  std::set<std::string> lines;                         // every summary line written whole
  for (int g = 0; g < kRounds; ++g) {
    tables.push_back(generation(g));
    std::vector<std::string> submenu;
    for (const auto& key : {kKeyA, kKeyB}) {
      submenu.push_back(*get_sensorstring(tables.back(), key));
      lines.insert(submenu.back());
    }
    submenu_of.emplace(submenu, g);
  }
  ASSERT_EQ(submenu_of.size(), static_cast<std::size_t>(kRounds));

  dict_devices.store(tables.front());
  state.store(kKeyA);
  RecordingIcon icon("Tolvek Tray", image("grey"), tray_menu);
  const IconImages images{image("grey"),   image("green"),  image("greenyellow"),
                          image("yellow"), image("orange"), image("red")};

  std::vector<std::vector<testing::BuiltItem>> menus;
  std::thread event_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_TRUE(icon.choose(i % 2 ? "MAC: " + kKeyA : "MAC: " + kKeyB));
      icon.rebuild_menu();
      menus.push_back(icon.menu());
    }
  });
  std::thread monitor_thread([&] {
    for (const auto& table : tables) {
      dict_devices.store(table);
      apply_indication(testing::monitor_state(), icon, images);
    }
  });
  event_thread.join();
  monitor_thread.join();

  ASSERT_EQ(menus.size(), static_cast<std::size_t>(kRounds));
  for (const auto& menu : menus) {
    // Version, readings of the selected sensor, the submenu, Quit.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_TRUE(lines.count(menu[1].label)) << menu[1].label;
    EXPECT_TRUE(submenu_of.count(testing::labels(menu[2].submenu)))
        << ::testing::PrintToString(testing::labels(menu[2].submenu));
  }
  int tooltips = 0;
  for (const auto& entry : fake().journal()) {
    if (entry.starts_with("tooltip ")) {
      ++tooltips;
      // Both keys are always in the table, so grey would mean a torn key.
      EXPECT_TRUE(lines.count(entry.substr(8))) << entry;
    } else if (entry.starts_with("notify ")) {
      const auto bar = entry.find('|');
      const auto value = entry.find(": ", bar);
      ASSERT_NE(value, std::string::npos) << entry;
      const long co2 = std::stol(entry.substr(value + 2));
      EXPECT_EQ(entry.substr(7, bar - 7), title_for(co2)) << entry;
    }
  }
  // Every indication found a sensor to show and set its tooltip.
  EXPECT_EQ(tooltips, kRounds);
  EXPECT_EQ(*state.load(), kKeyA);
}

// Mute and unmute on the event thread reach every room's icon while the
// monitor thread makes and removes them: an icon the monitor drops meanwhile
// lives until the action is done with it.
TEST_F(Threads, MutingReachesRoomIconsThatComeAndGo) {
  constexpr int kRounds = 200;
  Settings two;
  two.display.sensor = FollowedSensor::each;
  two.alerts.snooze = true;
  two.sensors = {{kKeyA, "Bedroom"}, {kKeyB, "Office"}};
  Settings one = two;
  one.sensors.pop_back();
  dict_devices.store(generation(0));
  settings.store(two);
  RecordingIcon icon("Tolvek Tray", image("grey"), tray_menu);
  const IconImages images{image("grey"),   image("green"),  image("greenyellow"),
                          image("yellow"), image("orange"), image("red")};

  std::thread event_thread([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_TRUE(icon.choose("ute"));
  });
  std::thread monitor_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      settings.store(i % 2 ? one : two);
      apply_indication(testing::monitor_state(), icon, images);
    }
    settings.store(two);
    apply_indication(testing::monitor_state(), icon, images);
  });
  event_thread.join();
  monitor_thread.join();

  // An even number of choices: not muted, and every menu says so.
  ASSERT_EQ(icon.room_ids().size(), 2u);
  for (const auto& id : icon.room_ids()) {
    const auto menu = icon.room(id)->menu();
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[3].label, "Mute alerts for 1 hour");
  }
  // The room icons belong to `icon` and go before it, as in the program.
  reset_rooms(testing::monitor_state().room_table);
}

}  // namespace
}  // namespace tolvek
