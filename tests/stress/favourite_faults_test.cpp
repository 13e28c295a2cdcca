// A favourite file that breaks one of the reading rules (or can't be read at
// all): the program starts with no sensor selected, and the next choice in
// the menu writes a clean file, or, where no file can be written, still
// holds in memory.
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "devicedata/sensor_string.hpp"
#include "tests/stress/stress_fixture.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Shape { text, unreadable, directory };

struct BadFavourite {
  const char* name;
  Shape shape;
  std::string content;  // for Shape::text and Shape::unreadable
};

// The watched key, were the file read as the user meant it.
const std::string kKey = device_key(0);

std::string oversized() {
  std::string text = favourite_text(kKey);
  while (text.size() <= (2u << 20)) text += "; a comment line to make the file big\n";
  return text;
}

// Each reference doubles the value: expanding it in full would take gigabytes.
std::string exploding_references() {
  std::ostringstream text;
  text << "[Favorite]\na0 = " << kKey << "\n";
  for (int i = 1; i <= 40; ++i) text << 'a' << i << " = %(a" << i - 1 << ")s%(a" << i - 1 << ")s\n";
  text << "mac = %(a40)s\n";
  return text.str();
}

const BadFavourite kBadFavourites[] = {
    {"EntryBeforeAnySection", Shape::text, "mac = " + kKey + "\n[Favorite]\nmac = " + kKey + "\n"},
    {"LineThatIsNoEntry", Shape::text, "[Favorite]\njust some words\nmac = " + kKey + "\n"},
    {"SectionTwice", Shape::text, "[Favorite]\nmac = " + kKey + "\n[Favorite]\nother = 1\n"},
    {"EntryTwice", Shape::text, "[Favorite]\nmac = " + kKey + "\nMAC = " + kKey + "\n"},
    {"LonePercentSign", Shape::text, "[Favorite]\nmac = " + kKey + "%\n"},
    {"ReferenceToNoEntry", Shape::text, "[Favorite]\nmac = %(nothing)s\n"},
    {"ReferenceToItself", Shape::text, "[Favorite]\nmac = %(mac)s\n"},
    {"ExplodingReferences", Shape::text, exploding_references()},
    {"SectionInLowerCase", Shape::text, "[favorite]\nmac = " + kKey + "\n"},
    {"NoMacEntry", Shape::text, "[Favorite]\nmak = " + kKey + "\n"},
    {"EmptyValue", Shape::text, "[Favorite]\nmac =\n"},
    {"UnclosedHeader", Shape::text, "[Favorite\nmac = " + kKey + "\n"},
    {"BinaryBytes", Shape::text, std::string("\x00\xff[Favorite]\x00\nmac = \xfe\x00", 22)},
    {"Oversized", Shape::text, oversized()},
    {"Unreadable", Shape::unreadable, favourite_text(kKey)},
    {"DirectoryInItsPlace", Shape::directory, ""},
};

// Names the case in test listings instead of its bytes.
void PrintTo(const BadFavourite& bad, std::ostream* out) {
  *out << bad.name;
}

class FavouriteFaults : public StressTray, public ::testing::WithParamInterface<BadFavourite> {};

TEST_P(FavouriteFaults, StartsWithNoSensorAndTheNextChoiceHolds) {
  const BadFavourite& bad = GetParam();
  switch (bad.shape) {
    case Shape::text:
      write_file(config_, bad.content);
      break;
    case Shape::unreadable:
      if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
      write_file(config_, bad.content);
      fs::permissions(config_, fs::perms::none);
      break;
    case Shape::directory:
      fs::create_directory(config_);
      break;
  }

  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  const DeviceTable table = device_table(2, 1500);
  const std::string chosen = device_key(1);
  const std::string chosen_line = *get_sensorstring(table, chosen);
  const std::vector<std::string> device_lines = {menu_label(*get_sensorstring(table, kKey)),
                                                 menu_label(chosen_line)};
  write_table(table);

  // The first cycle that reads the table: nothing selected, so grey, and the
  // menu (rebuilt in every grey cycle) lists both devices, neither checked.
  std::optional<Layout> menu;
  ASSERT_TRUE(eventually([&] {
    menu = layout(item);
    return menu && menu->root.children.size() == 3 &&
           labels(menu->root.children[1]) == device_lines;
  })) << log();
  EXPECT_EQ(tooltip_body(item), kGreyTooltip);
  for (const auto& device : menu->root.children[1].children) EXPECT_EQ(device.toggle_state(), 0);

  click(item, device_lines[1]);
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == chosen_line; })) << log();
  menu = layout(item);
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->root.children.size(), 4u);
  EXPECT_EQ(menu->root.children[1].label(), menu_label(chosen_line));
  EXPECT_EQ(menu->root.children[2].children.at(1).toggle_state(), 1);

  if (bad.shape == Shape::directory) {
    // Nothing can be written there; the choice holds for this run only, and
    // neither the folder nor a temporary file is left changed behind.
    EXPECT_TRUE(fs::is_directory(config_));
    EXPECT_TRUE(fs::is_empty(config_));
  } else {
    EXPECT_EQ(read_file(config_), favourite_text(chosen));
  }
  std::vector<std::string> left_in_home;
  for (const auto& entry : fs::directory_iterator(home_))
    left_in_home.push_back(entry.path().filename().string());
  std::sort(left_in_home.begin(), left_in_home.end());
  // .cache holds the claim of the home, nothing of the favourite's writes.
  EXPECT_EQ(left_in_home,
            (std::vector<std::string>{".cache", "Tolvek_config.ini", "Tolvek_data.dat"}));

  ASSERT_TRUE(tray_->running()) << log();
  quit(item);
  EXPECT_EQ(tray_->wait_exit(30s), 0) << log();
}

INSTANTIATE_TEST_SUITE_P(Shapes, FavouriteFaults, ::testing::ValuesIn(kBadFavourites),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvek::testing
