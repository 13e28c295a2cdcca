#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>

#include "monitor/co2_indication.hpp"
#include "selection/menu.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::make_table;
using testing::RecordingIcon;
using testing::sensor_record;

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

using Threads = testing::ProgramTest;

// The event thread selects sensors and builds menus while the monitor thread
// replaces the table and indicates; run under ThreadSanitizer this shows the
// shared values are only ever read and replaced whole.
TEST_F(Threads, SelectionAndMenusAlongsideReloadsAndIndication) {
  constexpr int kRounds = 300;
  dict_devices.store(make_table(
      {{"AA", sensor_record(std::int64_t{600})}, {"BB", sensor_record(std::int64_t{2500})}}));
  RecordingIcon icon("Tolvek Tray", image("grey"), menu_generator);
  const IconImages images{image("grey"),   image("green"),  image("greenyellow"),
                          image("yellow"), image("orange"), image("red")};

  int menus_with_two_checks = 0;
  std::thread event_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      icon.choose(i % 2 ? "MAC: AA" : "MAC: BB");
      icon.rebuild_menu();
      const auto menu = icon.menu();
      int checked = 0;
      for (const auto& item : menu.at(menu.size() - 2).submenu) checked += item.checked;
      if (checked > 1) ++menus_with_two_checks;
    }
  });
  std::thread monitor_thread([&] {
    for (int i = 0; i < kRounds; ++i) {
      dict_devices.store(make_table({{"AA", sensor_record(std::int64_t{600 + 10 * i})},
                                     {"BB", sensor_record(std::int64_t{2500 - 5 * i})}}));
      apply_indication(icon, images);
    }
  });
  event_thread.join();
  monitor_thread.join();

  EXPECT_EQ(menus_with_two_checks, 0);
  EXPECT_EQ(*state.load(), "AA");
  const std::set<std::string> colours{"grey", "green", "greenyellow", "yellow", "orange", "red"};
  EXPECT_TRUE(colours.count(previous_color)) << previous_color;
}

}  // namespace
}  // namespace tolvek
