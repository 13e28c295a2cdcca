// The history options in the built Tolvek_tray: the menu item read over a
// private session bus, chosen as a user would, and the opener it starts.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "devicedata/stream_codec.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/tray_process.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKey = "AA:BB:CC:DD:EE:FF";
const std::string kLine =
    "Tolvek Sensor | MAC: AA:BB:CC:DD:EE:FF | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00b0C "
    "| P: 998.25mbar | CO2: 812ppm";

std::vector<std::string> labels(const MenuEntry& entry) {
  std::vector<std::string> result;
  for (const auto& child : entry.children) result.push_back(child.label());
  return result;
}

class HistoryEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(work_);
    fs::create_directories(bin_);
    for (const char* name : {"grey", "green", "greenyellow", "yellow", "orange", "red"}) {
      fs::copy_file(fs::path(TOLVEK_SOURCE_DIR) / "assets" / (std::string(name) + ".png"),
                    work_ / (std::string(name) + ".png"));
    }
    write_file(work_ / "Tolvek_scanner.exe", "#!/bin/sh\n");
    fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
    // The desktop's opener, replaced by one that notes what it was asked to open.
    write_file(bin_ / "xdg-open",
               "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_.string() + "'\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    write_file(home_ / "Tolvek_config.ini", "[Favorite]\nmac = " + kKey + "\n");
    watcher_.emplace(bus_.address());
    host_ = std::make_unique<TrayHost>(bus_.address());
  }

  std::string start() {
    tray_ =
        std::make_unique<TrayProcess>(TOLVEK_TRAY_PROGRAM, work_,
                                      std::map<std::string, std::string>{
                                          {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                          {"HOME", home_.string()},
                                          {"XDG_RUNTIME_DIR", runtime_dir(root_.path()).string()},
                                          {"PATH", bin_.string() + ":/usr/bin:/bin"},
                                      },
                                      root_.path() / "tray.log");
    const std::string name = watcher_->wait_for_item();
    EXPECT_FALSE(name.empty()) << log();
    return name;
  }

  void write_sensor(std::int64_t co2 = 812) {
    DeviceTable table;
    table.set(kKey, DeviceRecord{0,   0, 0, -80, -70,  -75, -60,  -90,  -72,     -71, -65,
                                 -68, 0, 0, 0,   4499, 0,   4537, 2245, 9982500, co2});
    write_file(home_ / "Tolvek_data.dat", encode_device_table(table));
  }

  std::vector<std::string> menu(const std::string& item) {
    return labels(host_->layout(item).root);
  }

  void quit(const std::string& item) {
    const Layout layout = host_->layout(item);
    const MenuEntry* entry = layout.root.find("Quit");
    ASSERT_NE(entry, nullptr);
    host_->click(item, entry->id);
    EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
  }

  std::string log() { return "program output:\n" + read_file(root_.path() / "tray.log"); }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path work_ = root_.path() / "work";
  fs::path bin_ = root_.path() / "bin";
  fs::path opened_ = root_.path() / "opened.log";
  PrivateBus bus_;
  std::optional<TestWatcher> watcher_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayProcess> tray_;  // last, so it ends before the bus does
};

TEST_F(HistoryEndToEnd, ShowHistoryWritesThePageAndAsksTheOpenerToOpenIt) {
  write_file(home_ / "Tolvek_settings.ini", "[History]\nlog = on\nchart = on\n");
  const std::string item = start();
  ASSERT_FALSE(item.empty());
  // Grey at first: the item is there all the same.
  ASSERT_TRUE(eventually([&] {
    return menu(item) ==
           std::vector<std::string>{"Tolvek Tray V1.5", "Show history", "Select sensor", "Quit"};
  })) << log();

  write_sensor();
  ASSERT_TRUE(eventually([&] {
    return menu(item) == std::vector<std::string>{"Tolvek Tray V1.5", kLine, "Show history",
                                                  "Select sensor", "Quit"};
  })) << log();
  ASSERT_TRUE(eventually([&] {
    return read_file(home_ / "Tolvek_history.csv").find(",AA:BB:CC:DD:EE:FF,812,") !=
           std::string::npos;
  })) << log();

  const Layout layout = host_->layout(item);
  const MenuEntry* show = layout.root.find("Show history");
  ASSERT_NE(show, nullptr);
  EXPECT_TRUE(show->enabled());
  host_->click(item, show->id);
  const fs::path page = home_ / ".cache" / "tolvek-tray" / "history.html";
  ASSERT_TRUE(eventually([&] { return read_file(opened_) == page.string() + "\n"; }))
      << read_file(opened_) << log();
  const std::string html = read_file(page);
  EXPECT_NE(html.find("CO2 of AA:BB:CC:DD:EE:FF"), std::string::npos);
  EXPECT_NE(html.find("Now 812 ppm"), std::string::npos);
  quit(item);
}

// Whether process `pid` is still running (not ended, nor a zombie).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(") ");
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The page is made and opened off the event thread: while an opener is
// still being waited for, the item and its menu answer, and a second click
// starts no second opener.
TEST_F(HistoryEndToEnd, TheTrayAnswersWhileTheOpenerIsBusy) {
  // An opener that notes its path and its parent, the process the program
  // waits for, then stays until the test lets it go.
  const fs::path release = root_.path() / "release";
  write_file(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$PPID\" >> '" +
                                    opened_.string() + "'\nwhile [ ! -e '" + release.string() +
                                    "' ]; do sleep 0.05; done\n");
  fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
  write_file(home_ / "Tolvek_settings.ini", "[History]\nchart = on\n");
  const std::string item = start();
  ASSERT_FALSE(item.empty());
  write_sensor();
  ASSERT_TRUE(eventually([&] {
    return menu(item) == std::vector<std::string>{"Tolvek Tray V1.5", kLine, "Show history",
                                                  "Select sensor", "Quit"};
  })) << log();

  const auto click_show = [&] {
    const Layout layout = host_->layout(item);
    const MenuEntry* show = layout.root.find("Show history");
    ASSERT_NE(show, nullptr);
    host_->click(item, show->id);
  };
  click_show();
  ASSERT_TRUE(eventually([&] { return !read_file(opened_).empty(); })) << log();
  std::istringstream opened(read_file(opened_));
  std::string page;
  pid_t waited_for = 0;
  opened >> page >> waited_for;
  ASSERT_GT(waited_for, 0);

  EXPECT_EQ(host_->text_property(item, "Title"), "Tolvek Tray");
  EXPECT_EQ(host_->tooltip_body(item), kLine);
  // A second click while the first is at work is ignored. Its action
  // rebuilds the menu, so a reading newer than the menu's shows that it ran.
  write_sensor(813);
  ASSERT_TRUE(eventually([&] {
    return host_->tooltip_body(item).find("CO2: 813ppm") != std::string::npos;
  })) << log();
  click_show();
  EXPECT_TRUE(eventually([&] { return menu(item).at(1).find("CO2: 813ppm") != std::string::npos; }))
      << log();
  // All of it while the program was still waiting for the opener.
  EXPECT_TRUE(running(waited_for));

  write_file(release, "");
  ASSERT_TRUE(eventually([&] { return !running(waited_for); })) << log();
  // One opener for the two clicks; once it is done, a click opens the page
  // again.
  EXPECT_EQ(read_file(opened_), page + " " + std::to_string(waited_for) + "\n");
  EXPECT_EQ(page, (home_ / ".cache" / "tolvek-tray" / "history.html").string());
  ASSERT_TRUE(eventually([&] {
    click_show();
    const std::string text = read_file(opened_);
    return std::count(text.begin(), text.end(), '\n') >= 2;
  })) << log();
  quit(item);
}

TEST_F(HistoryEndToEnd, WithoutTheSettingsFileTheMenuAndHomeAreAsBefore) {
  const std::string item = start();
  ASSERT_FALSE(item.empty());
  write_sensor();
  ASSERT_TRUE(eventually([&] {
    return menu(item) ==
           std::vector<std::string>{"Tolvek Tray V1.5", kLine, "Select sensor", "Quit"};
  })) << log();
  EXPECT_FALSE(fs::exists(home_ / "Tolvek_history.csv"));
  // The cache folder holds the home's one-copy lock and nothing else.
  std::vector<std::string> cached;
  std::error_code error;
  for (fs::recursive_directory_iterator it(home_ / ".cache", error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) cached.push_back(it->path().filename().string());
  }
  ASSERT_EQ(cached.size(), 1u) << error.message();
  EXPECT_TRUE(cached[0].starts_with("home-") && cached[0].ends_with(".lock")) << cached[0];
  quit(item);
}

}  // namespace
}  // namespace tolvek::testing
