// The built Tolvek_tray, watched and driven over a private session bus the
// way a tray host and a user would. Every case runs real 5-second monitor
// cycles, so each checks a whole story in one run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devicedata/stream_codec.hpp"
#include "glance/number_icon.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/records.hpp"
#include "tests/e2e/harness/tray_process.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kIcons[] = {"grey", "green", "greenyellow", "yellow", "orange", "red"};

const std::string kSensorKey = "AA:BB:CC:DD:EE:FF";
// Has an underscore on purpose: menu labels double it while the tooltip and the configuration file
// don't, so the tests can tell whether each text is escaped as it should be.
const std::string kDorvitKey = "11_22";
// The whole line for sensor_record(1500). Tooltip and menu are compared with it exactly, so a
// change to the record in the harness or to the program's wording shows up here.
const std::string kSensorLine =
    "Tolvek Sensor | MAC: AA:BB:CC:DD:EE:FF | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00b0C "
    "| P: 998.25mbar | CO2: 1500ppm";
const std::string kDorvitLine = "Tolvek Dorvit | MAC: 11_22 | RSSI: -50 | CO2: 600ppm";
const std::string kHighMessage =
    "Increased level of CO2 detected: 1500ppm \nPlease open the windows to ventilate your room";

// The two CO2 values are the only inputs, so when a test writes one table after another, any
// change on screen comes from CO2 alone.
DeviceTable table_of(std::int64_t sensor_co2, std::int64_t dorvit_co2) {
  DeviceTable table;
  table.set(kSensorKey, sensor_record(sensor_co2));
  table.set(kDorvitKey, dorvit_record(dorvit_co2));
  return table;
}

// Serves both as the file a test writes beforehand and as the exact text expected after the
// program saves a choice, so the blank line at the end counts.
std::string favourite_text(const std::string& key) {
  return "[Favorite]\nmac = " + key + "\n\n";
}

// Takes the direct children only; the entries of a submenu need a second call on that submenu.
// Labels come back as sent, with "_" still doubled.
std::vector<std::string> labels(const MenuEntry& entry) {
  std::vector<std::string> result;
  for (const auto& child : entry.children) result.push_back(child.label());
  return result;
}

// Each test writes its files, calls start(), and plays the scanner by writing the data file
// itself. Whether a notification server exists is left to the test, since SetUp creates only the
// watcher and the tray host.
class TrayEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(work_);
    for (std::size_t index = 0; index < std::size(kIcons); ++index) {
      const char* name = kIcons[index];
      const fs::path source = fs::path(TOLVEK_SOURCE_DIR) / "assets" / (std::string(name) + ".png");
      const fs::path target = work_ / (std::string(name) + ".png");
      if (fs::exists(source)) {
        fs::copy_file(source, target);
      } else {
        // No artwork in this checkout: any distinct images will do.
        platform::RgbaPicture picture{24, 24, {}};
        const auto shade = static_cast<std::uint8_t>(40 * index);
        for (int i = 0; i < 24 * 24; ++i)
          picture.pixels.insert(picture.pixels.end(), {shade, 90, 200, 255});
        write_png(target, picture);
      }
    }
    // The stand-in scanner records each launch and does nothing else.
    write_file(work_ / "Tolvek_scanner.exe", "#!/bin/sh\necho launched >> launches.log\n");
    fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
    // The watcher is on the bus before the program is started, so the first registration finds it.
    // A test that needs a missing watcher resets it before start().
    watcher_.emplace(bus_.address());
    host_ = std::make_unique<TrayHost>(bus_.address());
  }

  // Another copy of the program, for `home`, its output in `log`.
  std::unique_ptr<TrayProcess> start_copy(const fs::path& home, const fs::path& log,
                                          const std::string& bus_address,
                                          const char* program = TOLVEK_TRAY_PROGRAM,
                                          std::vector<std::string> args = {}) {
    // Copies share the working folder, and with it the icons and the launch log, while home and
    // output file are the caller's. launches() therefore adds up the launches of all copies
    // running there.
    return std::make_unique<TrayProcess>(program, work_,
                                         std::map<std::string, std::string>{
                                             {"DBUS_SESSION_BUS_ADDRESS", bus_address},
                                             {"HOME", home.string()},
                                             {"PATH", "/usr/bin:/bin"},
                                         },
                                         log, std::move(args));
  }
  void start(const std::string& bus_address, const char* program = TOLVEK_TRAY_PROGRAM,
             std::vector<std::string> args = {}) {
    // Held in tray_ so that log() and the tests' exit checks refer to this copy; those made with
    // start_copy directly belong to the test that made them.
    tray_ = start_copy(home_, root_.path() / "tray.log", bus_address, program, std::move(args));
  }
  void start() { start(bus_.address()); }

  // The item's bus name, once it has registered with the watcher.
  std::string service() {
    // Uses EXPECT because a function that returns a value can't use ASSERT. The tests therefore
    // check the returned name again before going on.
    const std::string name = watcher_->wait_for_item();
    EXPECT_FALSE(name.empty()) << log();
    return name;
  }

  std::string tooltip_body(const std::string& service) { return host_->tooltip_body(service); }

  bool icon_is(const std::string& service, const std::string& name) {
    // An error on the bus reads as "not yet", so the check can be polled while an item appears or
    // leaves.
    try {
      return host_->icon_pixmaps(service) == expected_pixmaps(name);
    } catch (const sdbus::Error&) {
      return false;
    }
  }

  Pixmaps expected_pixmaps(const std::string& name) {
    // Loads the same file that the program finds in its working folder and converts it as the
    // harness does for a host, so the comparison is of pixels, not of names.
    return pixmaps_of(platform::load_image(work_ / (name + ".png")));
  }

  std::size_t launches() {
    const std::string text = read_file(work_ / "launches.log");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  void write_table(const DeviceTable& table) {
    write_file(home_ / "Tolvek_data.dat", encode_device_table(table));
  }

  // Clicks the main-menu item labelled `label`, as the user would.
  void click(const std::string& service, const std::string& label) {
    // The id is looked up in a fresh layout for each click, as the menu may have been rebuilt
    // since the last one. The label must be given the way a host reads it.
    const Layout layout = host_->layout(service);
    const MenuEntry* entry = layout.root.find(label);
    ASSERT_NE(entry, nullptr);
    host_->click(service, entry->id);
  }

  std::string log() { return "program output:\n" + read_file(root_.path() / "tray.log"); }

  // The first item registered that is not among `before`; empty when none
  // comes.
  std::string new_item(const std::vector<std::string>& before) {
    std::string found;
    // The result of the wait isn't needed: when time runs out, the name is still empty, and
    // callers test for that.
    eventually([&] {
      for (const auto& i : watcher_->items())
        if (std::find(before.begin(), before.end(), i) == before.end()) found = i;
      return !found.empty();
    });
    return found;
  }

  // The first entry of the sensor list, as a host reads it; "" while the
  // menu can't be read.
  std::string first_sensor_entry(const std::string& service) {
    try {
      const Layout layout = host_->layout(service);
      const MenuEntry* select = layout.root.find("Select sensor");
      // Gives "" also when the submenu is missing or has no entries, so a poll for a certain text
      // simply goes on.
      return select && !select->children.empty() ? select->children[0].label() : "";
    } catch (const sdbus::Error&) {
      return "";
    }
  }

  // Destruction runs from the bottom up, so the folders are removed last, after the processes that
  // have their home, working folder and logs in them.
  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path work_ = root_.path() / "work";
  PrivateBus bus_;
  std::optional<TestWatcher> watcher_;
  // Empty until a test fills it. Tests that leave it empty run with no notification server on the
  // bus.
  std::optional<TestNotificationServer> notifications_;
  std::unique_ptr<TrayHost> host_;
  std::unique_ptr<TrayProcess> tray_;  // last, so it ends before the bus does
};

// Follows one run from the empty table through a first reading, its alert and a change of sensor
// to a clean exit. The steps build on each other, so most waits are assertions that stop the test
// early.
TEST_F(TrayEndToEnd, StartsEmptyShowsTheSelectedSensorFollowsAChoiceAndQuits) {
  notifications_.emplace(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  // A table from an earlier run must be gone before anything is shown.
  write_table(table_of(1500, 600));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  // Checked as soon as the item is registered: by then the table written above must have been
  // replaced.
  EXPECT_EQ(read_file(home_ / "Tolvek_data.dat"), std::string("\x80\x04\x7d\x94\x2e"));

  // First cycle: the favourite is not in the (empty) table.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == "Tolvek Tray, no sensor selected"; }))
      << log();
  // These are read without waiting, because the tooltip above has shown that the first cycle is
  // done.
  EXPECT_EQ(host_->text_property(item, "Status"), "Active");
  EXPECT_EQ(host_->text_property(item, "Title"), "Tolvek Tray");
  EXPECT_EQ(std::get<2>(host_->tooltip(item)), "Tolvek Tray");
  EXPECT_TRUE(icon_is(item, "grey"));
  {
    const Layout layout = host_->layout(item);
    EXPECT_EQ(labels(layout.root),
              (std::vector<std::string>{"Tolvek Tray V1.5", "Select sensor", "Quit"}));
    const MenuEntry* select = layout.root.find("Select sensor");
    ASSERT_NE(select, nullptr);
    // With no sensor known, the submenu holds a single entry that only informs and can't be
    // chosen.
    ASSERT_EQ(select->children.size(), 1u);
    EXPECT_EQ(select->children[0].label(), "scanning... come back later...");
    EXPECT_FALSE(select->children[0].enabled());
  }
  ASSERT_TRUE(eventually([&] { return launches() >= 1; }));
  // The wait above accepts one or more launches; this line then fails if there was a second one
  // already.
  EXPECT_EQ(launches(), 1u);

  // The scanner reports the watched sensor at 1500 ppm.
  write_table(table_of(1500, 600));
  // The icon is waited for first, and the tooltip then gets a wait of its own, so the two need not
  // change in the same instant.
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); })) << log();
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == kSensorLine; }));
  {
    const Layout layout = host_->layout(item);
    EXPECT_EQ(labels(layout.root),
              (std::vector<std::string>{"Tolvek Tray V1.5", kSensorLine, "Select sensor", "Quit"}));
    // The title and the readings line are there to be read, so neither can be clicked.
    EXPECT_FALSE(layout.root.children[0].enabled());
    EXPECT_FALSE(layout.root.children[1].enabled());
    const MenuEntry* select = layout.root.find("Select sensor");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->text("children-display"), "submenu");
    // Keys and texts show verbatim: "_" is doubled for the mnemonic rule.
    ASSERT_EQ(labels(*select),
              (std::vector<std::string>{kSensorLine,
                                        "Tolvek Dorvit | MAC: 11__22 | RSSI: -50 | CO2: 600ppm"}));
    for (const auto& device : select->children) {
      EXPECT_EQ(device.text("toggle-type"), "radio");
      EXPECT_TRUE(device.enabled());
    }
    // The radio mark belongs to the favourite from the configuration file, which is the first
    // sensor here.
    EXPECT_EQ(select->children[0].toggle_state(), 1);
    EXPECT_EQ(select->children[1].toggle_state(), 0);
  }
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); }));
  {
    const Notification n = notifications_->received().front();
    EXPECT_EQ(n.app_name, "Tolvek Tray");
    EXPECT_EQ(n.summary, "High level of CO2 detected");
    EXPECT_EQ(n.body, kHighMessage);
    EXPECT_TRUE(n.has_image);
  }

  // The user picks the other device.
  {
    const Layout layout = host_->layout(item);
    const MenuEntry* select = layout.root.find("Select sensor");
    ASSERT_NE(select, nullptr);
    // Picks by position because the label contains the reading and would change with it. at()
    // throws if the second sensor is missing.
    host_->click(item, select->children.at(1).id);
  }
  // The choice has to reach the file as well as the screen, with the exact text that the program
  // reads at its next start. At 600 ppm the newly chosen sensor is green.
  ASSERT_TRUE(eventually(
      [&] { return read_file(home_ / "Tolvek_config.ini") == favourite_text(kDorvitKey); }));
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == kDorvitLine; })) << log();
  EXPECT_TRUE(eventually([&] { return icon_is(item, "green"); }));
  EXPECT_EQ(launches(), 1u);

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// Counts the signals as well as reading the property, since a label that is announced again each
// cycle would look right in the property alone.
TEST_F(TrayEndToEnd, LabelBesideTheIconIsAnnouncedOncePerChange) {
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  write_file(home_ / "Tolvek_settings.ini", "[Display]\nlabel = on\n");
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  // Matches only signals from this item's own bus name. It is set up before the first reading is
  // written, so the first announcement can't be missed.
  SignalLog signals(bus_.address(),
                    "type='signal',sender='" + item + "',member='XAyatanaNewLabel'");
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == "Tolvek Tray, no sensor selected"; }));
  // Without a reading the label is empty, but the guide already gives a text of full width, so a
  // panel can reserve the space.
  EXPECT_EQ(host_->text_property(item, "XAyatanaLabel"), "");
  EXPECT_EQ(host_->text_property(item, "XAyatanaLabelGuide"), "8888 ppm");

  write_table(table_of(1500, 600));
  ASSERT_TRUE(eventually([&] { return host_->text_property(item, "XAyatanaLabel") == "1500 ppm"; }))
      << log();
  EXPECT_TRUE(eventually([&] { return signals.count("XAyatanaNewLabel") == 1; }));
  // Further cycles with the same reading announce nothing.
  std::this_thread::sleep_for(11s);
  EXPECT_EQ(signals.count("XAyatanaNewLabel"), 1u);

  // 1510 ppm calls for the same orange icon as 1500, so this checks that the announcement follows
  // the text and not the band.
  write_table(table_of(1510, 600));
  ASSERT_TRUE(eventually([&] { return host_->text_property(item, "XAyatanaLabel") == "1510 ppm"; }))
      << log();
  EXPECT_TRUE(eventually([&] { return signals.count("XAyatanaNewLabel") == 2; }));

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// The monitor's clock runs 30 times faster here: a 2-second pause is one
// minute of the trend.
TEST_F(TrayEndToEnd, WorstOfThreeSensorsDecidesTheBandAndItsTrendShows) {
  notifications_.emplace(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  write_file(home_ / "Tolvek_settings.ini", "[Display]\nlabel = on\ntrend = on\nsensor = worst\n");
  // The favourite stays at 800 and a third sensor at 1200, so with 1500 or more the Dorvit is the
  // worst of the three though it isn't the selected one.
  auto three = [](std::int64_t worst) {
    DeviceTable table = table_of(800, worst);
    table.set("CC:CC", sensor_record(1200));
    return table;
  };
  const std::string worst_line = "Tolvek Dorvit | MAC: 11_22 | RSSI: -50 | CO2: ";
  start(bus_.address(), TOLVEK_FAST_CLOCK_PROGRAM);
  const std::string item = service();
  ASSERT_FALSE(item.empty());

  write_table(three(1500));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); })) << log();
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); }));
  EXPECT_EQ(notifications_->received().front().summary, "High level of CO2 detected");
  EXPECT_EQ(notifications_->received().front().body, kHighMessage);
  // The third sensor and the favourite are lower and must not raise alerts of their own: one band
  // decides, so there is one notification.
  EXPECT_EQ(notifications_->received().size(), 1u);
  EXPECT_EQ(tooltip_body(item), worst_line + "1500ppm");
  EXPECT_EQ(host_->text_property(item, "XAyatanaLabel"), "1500 ppm");
  {
    // The readings line names the worst sensor; the favourite keeps its mark.
    const Layout layout = host_->layout(item);
    EXPECT_EQ(labels(layout.root).at(1), "Tolvek Dorvit | MAC: 11__22 | RSSI: -50 | CO2: 1500ppm");
    const MenuEntry* select = layout.root.find("Select sensor");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->children.at(0).toggle_state(), 1);
    EXPECT_EQ(select->children.at(1).toggle_state(), 0);
  }

  // Rising 6 ppm a minute for six minutes.
  for (int minute = 1; minute <= 6; ++minute) {
    std::this_thread::sleep_for(2s);
    write_table(three(1500 + 6 * minute));
  }
  ASSERT_TRUE(eventually([&] {
    return host_->text_property(item, "XAyatanaLabel") == "1536 ppm \u2197";
  })) << log();
  EXPECT_EQ(tooltip_body(item), worst_line + "1536ppm \u2197");
  // The guide grows with the label: once the arrow is shown, the reserved width has to include it.
  EXPECT_EQ(host_->text_property(item, "XAyatanaLabelGuide"), "8888 ppm \u2197");
  // 1536 ppm is still orange, so the rise within the band raises no second alert.
  EXPECT_EQ(notifications_->received().size(), 1u);

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// Takes away, one after another, the services the program talks to, and uses the icon or tooltip
// after each step as proof that the monitor and the event thread still work.
TEST_F(TrayEndToEnd, OutlivesARestartedWatcherAndMissingOrHungNotificationServers) {
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());

  // No notification server at all: the alert is skipped, nothing stalls.
  write_table(table_of(2500, 600));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "red"); })) << log();

  // Destroying the watcher and making a new one looks like a panel restart. The new one begins
  // with an empty list, so finding the item there means the program registered again by itself,
  // under the same bus name.
  watcher_.reset();
  watcher_.emplace(bus_.address());
  ASSERT_TRUE(eventually([&] {
    const auto items = watcher_->items();
    return std::find(items.begin(), items.end(), item) != items.end();
  })) << log();

  // A server that never answers must not hold up the event thread either.
  notifications_.emplace(bus_.address(), /*answer=*/false);
  // Goes down from red to greenyellow first, so that the following 1500 ppm enters orange from
  // below and has to raise an alert.
  write_table(table_of(800, 600));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "greenyellow"); })) << log();
  write_table(table_of(1500, 600));
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  EXPECT_EQ(notifications_->received().front().summary, "High level of CO2 detected");
  // Stays in the orange band, so only the tooltip changes. Its new value shows that readings still
  // come through while the notification call has no answer.
  write_table(table_of(1600, 600));
  ASSERT_TRUE(eventually([&] {
    return tooltip_body(item).find("CO2: 1600ppm") != std::string::npos;
  })) << log();

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

TEST_F(TrayEndToEnd, QuitEndsTheProgramWhileTheDataFileIsUnreadable) {
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  // Waits for the first cycle, since the program resets the data file when it starts and would
  // otherwise overwrite the broken one written next.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == "Tolvek Tray, no sensor selected"; }));

  // A stream cut off before its stop code keeps the monitor re-reading.
  write_file(home_ / "Tolvek_data.dat", std::string("\x80\x04\x7d", 3));
  // Longer than one 5-second cycle, so the monitor has met the broken file before the menu is
  // used.
  std::this_thread::sleep_for(6s);
  // The menu still answers while the monitor is stuck.
  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// A file that never answers (a FIFO without a writer) must neither keep
// Quit from ending the program nor leave the home claimed. A FIFO named as
// the password file is refused without waiting; a settings file swapped for
// one while the program runs holds the monitor in its read, and the program
// ends without it.
TEST_F(TrayEndToEnd, QuitEndsTheProgramAndTheNextStartRunsWhenAFileNeverAnswers) {
  struct Case {
    const char* name;
    std::string settings;  // before the start
    fs::path fifo;         // made before the start, or swapped in for the settings file
    const char* said;      // in the program's output
  };
  const fs::path settings = home_ / "Tolvek_settings.ini";
  // The two cases differ in when the FIFO appears. The password file is one before the start,
  // while the settings file begins as a normal file and is swapped later, because the program has
  // to come up with it first.
  const Case cases[] = {
      {"password file", "[MQTT]\nbroker = 127.0.0.1:9\nusername = tray\npassword_file = secret\n",
       home_ / "secret", "is not a file"},
      {"settings file", "[Display]\nlabel = on\n", settings, "ended without the monitor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(settings, c.settings);
    // Read off the path: a FIFO that isn't the settings file is made before the start. For the
    // settings file this is false, and the swap happens further down.
    const bool before_start = c.fifo != settings;
    if (before_start) {
      ASSERT_EQ(mkfifo(c.fifo.c_str(), 0600), 0);
    }
    const fs::path log_path = root_.path() / (std::string(c.name) + ".log");
    // Taken before the start so that new_item can tell this copy's item from any already listed,
    // which matters in the second round of the loop.
    const auto before = watcher_->items();
    auto tray = start_copy(home_, log_path, bus_.address());
    const std::string item = new_item(before);
    ASSERT_FALSE(item.empty()) << read_file(log_path);
    ASSERT_TRUE(eventually([&] { return !tooltip_body(item).empty(); })) << read_file(log_path);

    int writer = -1;
    if (!before_start) {
      // Made under another name and renamed over the settings file, so the path goes from file to
      // FIFO in one step and the program never finds it missing.
      const fs::path made = home_ / "fifo";
      ASSERT_EQ(mkfifo(made.c_str(), 0600), 0);
      fs::rename(made, settings);
      // Opening the writing end succeeds once the monitor has the file open;
      // kept open and silent, it holds the monitor in its read.
      ASSERT_TRUE(eventually([&] {
        // Opening a FIFO for writing without blocking fails while nobody has it open for reading,
        // so the first success shows that the monitor has opened it.
        writer = open(settings.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
      })) << read_file(log_path);
    }
    click(item, "Quit");
    EXPECT_EQ(tray->wait_exit(20s), 0) << read_file(log_path);
    // The exit status alone doesn't show which path was taken; the expected words in the output
    // do.
    EXPECT_NE(read_file(log_path).find(c.said), std::string::npos) << read_file(log_path);
    // Closed only after the program has ended. Closing it earlier would give the monitor an end of
    // file and release it from its read.
    if (writer >= 0) close(writer);
    fs::remove(c.fifo);
    // In the second case both paths are the same file; removing one that is already gone just
    // returns false.
    fs::remove(settings);

    // The home is free again: the next start runs, and Quit ends it.
    const auto running = watcher_->items();
    auto next = start_copy(home_, root_.path() / "next.log", bus_.address());
    const std::string next_item = new_item(running);
    ASSERT_FALSE(next_item.empty()) << read_file(root_.path() / "next.log");
    ASSERT_TRUE(eventually([&] { return !tooltip_body(next_item).empty(); }));
    click(next_item, "Quit");
    EXPECT_EQ(next->wait_exit(15s), 0) << read_file(root_.path() / "next.log");
  }
}

// The tray must not linger without a bus: it has to end by itself with an error status. wait_exit
// gives no value unless the program exits normally, so the first assertion also rules out a hang
// and a crash by signal.
TEST_F(TrayEndToEnd, EndsWithAnErrorWhenTheSessionBusGoesAway) {
  start();
  ASSERT_FALSE(service().empty());
  bus_.kill();
  const auto status = tray_->wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << log();
  EXPECT_NE(*status, 0);
  const std::string output = read_file(root_.path() / "tray.log");
  // Exactly one line is allowed, so the message must neither be repeated nor come with further
  // library errors.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_NE(output.find("bus"), std::string::npos) << output;
}

TEST_F(TrayEndToEnd, RefusesToStartWithoutASessionBus) {
  // A well-formed address whose socket doesn't exist, so the connection itself fails rather than
  // the reading of the address.
  start("unix:path=" + (root_.path() / "no-bus-here").string());
  const auto status = tray_->wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << log();
  EXPECT_EQ(*status, 1);
  const std::string output = read_file(root_.path() / "tray.log");
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_NE(output.find("session bus"), std::string::npos) << output;
}

// How many notifications the server got titled `summary`.
std::size_t count_titled(const std::vector<Notification>& received, const std::string& summary) {
  // Looks at titles alone, so other notifications in the same run don't disturb a check that
  // something was said exactly once.
  return static_cast<std::size_t>(
      std::count_if(received.begin(), received.end(),
                    [&](const Notification& n) { return n.summary == summary; }));
}

// A mistake in the settings file reaches the desktop: one notification and
// a menu item offering the file, until the file is fixed.
TEST_F(TrayEndToEnd, ASettingsMistakeIsANotificationAndAMenuItemUntilFixed) {
  notifications_.emplace(bus_.address());
  const fs::path settings = home_ / "Tolvek_settings.ini";
  write_file(settings, "[Display]\nlabel = on\nicon = digits\n");
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  auto menu = [&] { return labels(host_->layout(item).root); };
  // Read without waiting: the extra entry has to be in the menu as soon as the item is registered.
  EXPECT_EQ(menu(), (std::vector<std::string>{"Tolvek Tray V1.5", "Select sensor",
                                              "Settings have problems (open)", "Quit"}));
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  const Notification notice = notifications_->received().front();
  EXPECT_EQ(notice.summary, "Tolvek Tray settings");
  EXPECT_EQ(notice.body, settings.string() + " line 3: icon = digits: use gauge or number");

  write_file(settings, "[Display]\nlabel = on\nicon = gauge\n");
  // The program is running when the file is corrected, so the entry must go without a restart.
  ASSERT_TRUE(eventually([&] {
    return menu() == std::vector<std::string>{"Tolvek Tray V1.5", "Select sensor", "Quit"};
  })) << log();
  // Fixing the mistake is silent; the notification about it remains the only one.
  EXPECT_EQ(notifications_->received().size(), 1u);
  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// Covers three starts beside a running copy: one for the same home, which must give way; one for
// another home, which must run; and one made while the first copy is ending, which must take over.
TEST_F(TrayEndToEnd, ASecondStartForTheHomeLeavesItAloneAndTheRunningCopySaysWhereItIs) {
  notifications_.emplace(bus_.address());
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(eventually([&] { return launches() >= 1; }));
  // The scanner's table, which a second start must not reset.
  write_table(table_of(1500, 600));
  // Kept as raw bytes, so any rewrite by the second start shows, even one that leaves a valid but
  // empty table.
  const std::string table = read_file(home_ / "Tolvek_data.dat");

  const fs::path second_log = root_.path() / "second.log";
  const auto second = start_copy(home_, second_log, bus_.address());
  // The long limit leaves room for the second start to wait for the home before it gives up.
  // Giving up is not an error here, so its status is 0.
  EXPECT_EQ(second->wait_exit(60s), 0) << read_file(second_log);
  EXPECT_EQ(read_file(second_log), "Tolvek Tray is already running for this home directory.\n");
  EXPECT_EQ(read_file(home_ / "Tolvek_data.dat"), table);
  ASSERT_TRUE(eventually([&] {
    // The second start prints to its own output, while the desktop notification is what tells the
    // user where the running icon is. Its title is counted so that it comes once.
    return count_titled(notifications_->received(), "Tolvek Tray is already running") == 1;
  })) << log();
  EXPECT_EQ(notifications_->received().back().body, "Its icon is in the panel's tray.");
  EXPECT_EQ(launches(), 1u);
  EXPECT_EQ(watcher_->items().size(), 1u);

  // Another home is another user's, or the demo's: it runs beside.
  const fs::path other_home = root_.path() / "other home";
  fs::create_directories(other_home);
  const auto other = start_copy(other_home, root_.path() / "other.log", bus_.address());
  ASSERT_TRUE(eventually([&] { return watcher_->items().size() == 2; }))
      << read_file(root_.path() / "other.log");
  // Items registered by a copy other than these two.
  const auto items = watcher_->items();
  // The bare number of items would prove nothing: there are two now, and there are two again once
  // the first copy has left and its successor has come. Leaving out the two known names makes the
  // successor count as exactly one.
  auto newcomers = [&] {
    auto now = watcher_->items();
    std::erase_if(now, [&](const std::string& i) {
      return std::find(items.begin(), items.end(), i) != items.end();
    });
    return now.size();
  };
  EXPECT_EQ(read_file(other_home / "Tolvek_data.dat"), std::string("\x80\x04\x7d\x94\x2e"));
  EXPECT_EQ(read_file(home_ / "Tolvek_data.dat"), table);

  // Started again right after Quit, while the copy that held the home may
  // still be ending: the new one waits for it and runs.
  click(item, "Quit");
  // Started before waiting for the old copy to exit, because the overlap is what is being tested.
  // A wait between the two would leave the home free already.
  const auto again = start_copy(home_, root_.path() / "again.log", bus_.address());
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
  ASSERT_TRUE(eventually([&] { return newcomers() == 1; }))
      << read_file(root_.path() / "again.log");
  EXPECT_TRUE(again->running());
  // The home's own table was still in place after the second start. Only the new copy, which
  // really runs, resets it.
  EXPECT_EQ(read_file(home_ / "Tolvek_data.dat"), std::string("\x80\x04\x7d\x94\x2e"));
}

// One copy per home whatever the environment of each start: the folders
// the environment names (a session's runtime folder, a cache folder) may
// differ between a login item, a terminal and a cron job.
TEST_F(TrayEndToEnd, ASecondStartIsRefusedWhateverItsEnvironmentSays) {
  const std::string runtime = runtime_dir(root_.path()).string();
  const fs::path other_runtime = root_.path() / "other-runtime";
  fs::create_directories(other_runtime);
  // The runtime folder is by convention open to its owner alone, so this one gets the same mode to
  // be a valid alternative.
  fs::permissions(other_runtime, fs::perms::owner_all);
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env first;
    Env second;
  };
  // Each pair gives the two starts different values for one variable, or sets it for one start
  // only. If the claim on the home depended on such a folder, the second start would look
  // elsewhere and run.
  const Case cases[] = {
      {"runtime folder, then none", {{"XDG_RUNTIME_DIR", runtime}}, {}},
      {"none, then a runtime folder", {}, {{"XDG_RUNTIME_DIR", runtime}}},
      {"two runtime folders",
       {{"XDG_RUNTIME_DIR", runtime}},
       {{"XDG_RUNTIME_DIR", other_runtime.string()}}},
      {"a cache folder, then none", {{"XDG_CACHE_HOME", (root_.path() / "cache").string()}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the process itself because start_copy has a fixed environment. insert keeps existing
    // keys, so the extra variables can only add to the three base ones, not replace them.
    auto start_with = [&](const Env& extra, const fs::path& log) {
      Env env = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                 {"HOME", home_.string()},
                 {"PATH", "/usr/bin:/bin"}};
      env.insert(extra.begin(), extra.end());
      return std::make_unique<TrayProcess>(TOLVEK_TRAY_PROGRAM, work_, env, log);
    };
    const fs::path first_log = root_.path() / "first.log";
    const fs::path second_log = root_.path() / "second.log";
    // The same log names are used for each case. Removing them first lets the exact comparison
    // below see this case's output only.
    fs::remove(first_log);
    fs::remove(second_log);
    const auto before = watcher_->items();
    const auto first = start_with(c.first, first_log);
    const std::string item = new_item(before);
    ASSERT_FALSE(item.empty()) << read_file(first_log);

    const auto second = start_with(c.second, second_log);
    EXPECT_EQ(second->wait_exit(60s), 0) << read_file(second_log);
    EXPECT_EQ(read_file(second_log), "Tolvek Tray is already running for this home directory.\n");
    EXPECT_TRUE(first->running());

    // Ends the first copy before the next case, which needs the home to be free.
    click(item, "Quit");
    EXPECT_EQ(first->wait_exit(15s), 0) << read_file(first_log);
  }
}

TEST_F(TrayEndToEnd, WithNoTrayShowingTheIconTheNoticeSaysSo) {
  // Removed before the start, so nothing on this bus accepts tray items and the program finds that
  // out by itself.
  watcher_.reset();
  notifications_.emplace(bus_.address());
  start();
  // Waits until the running copy has said so, because the words of the later notice depend on what
  // it knows about the tray at that time.
  ASSERT_TRUE(eventually([&] {
    return read_file(root_.path() / "tray.log").find("no system tray") != std::string::npos;
  })) << log();

  const fs::path second_log = root_.path() / "second.log";
  // The second start lives only for this statement: the temporary is waited for and then
  // destroyed. The notice comes from the first copy, which goes on running.
  EXPECT_EQ(start_copy(home_, second_log, bus_.address())->wait_exit(60s), 0)
      << read_file(second_log);
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  EXPECT_EQ(notifications_->received().back().body,
            "No system tray is showing its icon. Start a panel with a system tray (on GNOME: "
            "install and enable the AppIndicator extension).");
}

// Goes through orange and red in one run, so the same setting is seen leaving the first alert
// alone and marking the second.
TEST_F(TrayEndToEnd, RedAlertsGoOutCriticalWithUrgentRed) {
  notifications_.emplace(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  write_file(home_ / "Tolvek_settings.ini", "[Alerts]\nurgent = red\n");
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  write_table(table_of(1500, 600));
  ASSERT_TRUE(eventually([&] { return notifications_->received().size() == 1; })) << log();
  EXPECT_EQ(notifications_->received().back().summary, "High level of CO2 detected");
  // No urgency was sent at all, which is different from sending the normal level.
  EXPECT_EQ(notifications_->received().back().urgency, std::nullopt);
  write_table(table_of(2500, 600));
  ASSERT_TRUE(eventually([&] { return notifications_->received().size() == 2; })) << log();
  EXPECT_EQ(notifications_->received().back().summary, "Critical level of CO2 detected");
  // In the desktop notification protocol urgency is a byte from 0 to 2, and 2 means critical.
  EXPECT_EQ(notifications_->received().back().urgency, std::uint8_t{2});

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

TEST_F(TrayEndToEnd, AlertSettingsLevelsSnoozeFromMenuAndButtonAndRecoveryOnce) {
  notifications_.emplace(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  // With these levels 800 ppm is greenyellow, 1100 orange and 2500 red, while 500 counts as back
  // to normal. 1100 therefore tests the custom levels, as it lies above 1050 and below 2000.
  write_file(home_ / "Tolvek_settings.ini",
             "[Alerts]\nlevels = 700, 900, 1050, 2000\nsnooze = on\nrecovery = on\n");
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  const std::string version = "Tolvek Tray V1.5";
  const std::string mute = "Mute alerts for 1 hour";
  auto menu = [&] { return labels(host_->layout(item).root); };
  // The snooze item is there while the icon is grey.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == "Tolvek Tray, no sensor selected"; }));
  EXPECT_EQ(menu(), (std::vector<std::string>{version, mute, "Select sensor", "Quit"}));

  // 1100 ppm is orange with these levels, and the alert offers the mute.
  write_table(table_of(1100, 600));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); })) << log();
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  // A copy is kept because its id is needed later, to check that muting closes exactly this
  // notification.
  Notification alert = notifications_->received().back();
  EXPECT_EQ(alert.summary, "High level of CO2 detected");
  EXPECT_EQ(alert.actions, (std::vector<std::string>{"mute", "Mute for 1 hour"}));
  // The readings line joins the four earlier entries, right after the title, which moves the mute
  // entry from position 1 to position 2. The later at(2) calls depend on this order.
  ASSERT_TRUE(eventually([&] { return menu().size() == 5; }));
  EXPECT_EQ(menu()[2], mute);

  // Muting from the menu withdraws the alert and holds the next one back.
  click(item, mute);
  ASSERT_TRUE(eventually([&] {
    const auto closed = notifications_->closed();
    return std::find(closed.begin(), closed.end(), alert.id) != closed.end();
  })) << log();
  // The label ends in a time that the test can't know, so only its beginning and its last nine
  // characters, " (unmute)", are compared.
  ASSERT_TRUE(eventually([&] { return menu().at(2).rfind("Alerts muted until ", 0) == 0; }));
  EXPECT_EQ(menu()[2].substr(menu()[2].size() - 9), " (unmute)");
  write_table(table_of(2500, 600));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "red"); })) << log();
  // More than one 5-second cycle after the icon turned red, so an alert that ignored the mute
  // would have arrived by now.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(notifications_->received().size(), 1u);

  // Unmuting raises the alert held back.
  click(item, menu().at(2));
  ASSERT_TRUE(eventually([&] { return notifications_->received().size() == 2; })) << log();
  alert = notifications_->received().back();
  EXPECT_EQ(alert.summary, "Critical level of CO2 detected");
  // Only urgent = red makes it critical.
  EXPECT_EQ(alert.urgency, std::nullopt);
  ASSERT_TRUE(eventually([&] { return menu().at(2) == mute; }));

  // The alert's button does what the menu item does.
  notifications_->emit_action(alert.id, "mute");
  ASSERT_TRUE(eventually([&] { return menu().at(2).rfind("Alerts muted until ", 0) == 0; }))
      << log();
  // Falls and rises again while muted. Entering orange from below would normally alert, so an
  // unchanged count shows that the mute set by the button holds.
  write_table(table_of(800, 600));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "greenyellow"); })) << log();
  write_table(table_of(1100, 600));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); })) << log();
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(notifications_->received().size(), 2u);

  // Back to normal, told once.
  click(item, menu().at(2));
  // The third notification is the alert held back during the second mute. Waiting for it here
  // keeps it apart from the recovery message that follows.
  ASSERT_TRUE(eventually([&] { return notifications_->received().size() == 3; })) << log();
  write_table(table_of(500, 600));
  ASSERT_TRUE(eventually([&] {
    return count_titled(notifications_->received(), "CO2 level back to normal") == 1;
  })) << log();
  const Notification back = notifications_->received().back();
  EXPECT_EQ(back.body, "CO2 level is back to 500ppm \nYou can close the windows");
  // There is nothing to mute once the level is normal, so the recovery message comes without a
  // button.
  EXPECT_TRUE(back.actions.empty());
  // Another normal reading. The tooltip shows that it was taken in, and after one more cycle the
  // recovery message must still have been sent only once.
  write_table(table_of(550, 600));
  ASSERT_TRUE(
      eventually([&] { return tooltip_body(item).find("CO2: 550ppm") != std::string::npos; }));
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(count_titled(notifications_->received(), "CO2 level back to normal"), 1u);

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

Pixmaps number_pixmaps(std::string text, std::string band) {
  // Draws the expected icon with the program's own renderer at the sizes the platform asks for, so
  // the test checks which text and band were chosen, not how the digits look.
  return pixmaps_of(platform::image_from_pixels(
      [=](int size) { return glance::render_number_icon(text, band, size); }));
}

// Both readings are in one band: only the digits tell them apart.
TEST_F(TrayEndToEnd, NumberIconFollowsTheValueAndIsLeftAloneWhileItHolds) {
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  write_file(home_ / "Tolvek_settings.ini", "[Display]\nicon = number\n");
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  SignalLog signals(bus_.address(), "type='signal',sender='" + item + "',member='NewIcon'");
  // Before any reading the number icon shows two dashes on grey instead of one of the image files.
  ASSERT_TRUE(eventually([&] { return host_->icon_pixmaps(item) == number_pixmaps("--", "grey"); }))
      << log();

  write_table(table_of(900, 600));
  ASSERT_TRUE(eventually([&] {
    return host_->icon_pixmaps(item) == number_pixmaps("900", "greenyellow");
  })) << log();
  // The log reads on a connection of its own and may lag the property.
  std::this_thread::sleep_for(1s);
  // Taken as a starting point instead of a fixed number, since the icon may have been announced
  // more than once on the way here. What counts is that it stays the same and later grows by one.
  const std::size_t announced = signals.count("NewIcon");
  // Two more cycles with the same reading.
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(signals.count("NewIcon"), announced);

  write_table(table_of(950, 600));
  ASSERT_TRUE(eventually([&] {
    return host_->icon_pixmaps(item) == number_pixmaps("950", "greenyellow");
  })) << log();
  // Asks for exactly one more signal: the new digits are announced once although the band is
  // unchanged.
  EXPECT_TRUE(eventually([&] { return signals.count("NewIcon") == announced + 1; }));

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// The plain menu keeps the readings of its last rebuild; once the number
// shows each reading, the menu's readings line follows it, sent to hosts as
// the new label of the item they hold, with no new layout.
TEST_F(TrayEndToEnd, MenuReadingsFollowTheNumberIconInPlace) {
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  // Cuts the known line just before "CO2: " and adds another value, so "900" gives the full line
  // ending in "CO2: 900ppm".
  auto sensor_line = [](const std::string& co2) {
    return kSensorLine.substr(0, kSensorLine.rfind("CO2: ")) + "CO2: " + co2 + "ppm";
  };
  // Before the first reading position 1 holds the sensor submenu, so callers compare with a whole
  // readings line instead of testing for a non-empty label.
  auto readings_line = [&] {
    const Layout layout = host_->layout(item);
    return layout.root.children.size() > 1 ? layout.root.children[1].label() : "";
  };
  write_table(table_of(900, 600));
  ASSERT_TRUE(eventually([&] { return readings_line() == sensor_line("900"); })) << log();
  // Set up once the first readings line is in the menu, so the rebuild that put it there isn't
  // counted and zero can be expected at the end.
  SignalLog layouts(bus_.address(), "type='signal',sender='" + item + "',member='LayoutUpdated'");
  MenuPropertyUpdates updates(bus_.address(), item);
  // Keeps the ids and the revision that a host would hold at this point; the later checks compare
  // against them.
  const Layout before = host_->layout(item);

  // Same band, new reading: only the tooltip follows it.
  write_table(table_of(950, 600));
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == sensor_line("950"); })) << log();
  // The tooltip has already changed; one more cycle gives a late menu update the time to appear
  // before its absence is checked.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(readings_line(), sensor_line("900"));
  EXPECT_TRUE(updates.signals().empty());

  // With the number icon the line follows, in place.
  write_file(home_ / "Tolvek_settings.ini", "[Display]\nicon = number\n");
  // Looks for an update to the very id the host already holds. The label is read only after the id
  // matches, so updates to other entries needn't carry one.
  auto label_sent = [&](const std::string& text) {
    for (const auto& signal : updates.signals()) {
      for (const auto& [id, props] : signal.updated) {
        if (id == before.root.children[1].id && props.at("label").get<std::string>() == text)
          return true;
      }
    }
    return false;
  };
  // The reading is still 950, so this update comes from the changed setting alone and brings the
  // line, left at 900, up to date.
  ASSERT_TRUE(eventually([&] { return label_sent(sensor_line("950")); })) << log();
  write_table(table_of(980, 600));
  ASSERT_TRUE(eventually([&] { return label_sent(sensor_line("980")); })) << log();
  const Layout after = host_->layout(item);
  // Same revision, same id and no layout signal together show that a host with the menu open keeps
  // its entries and just sees a new text.
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_EQ(after.root.children[1].id, before.root.children[1].id);
  EXPECT_EQ(after.root.children[1].label(), sensor_line("980"));
  EXPECT_EQ(layouts.count("LayoutUpdated"), 0u);

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// Labels as a host reads them: "_" doubled for the mnemonic rule.
const std::string kNoScanner =
    "no scanner found: put Tolvek__scanner.exe on the PATH, for example in /usr/local/bin";
const std::string kScanning = "scanning... come back later...";

// Starts with no scanner to be found and puts one in place during the run, so the warning has to
// appear and go away again without a restart.
TEST_F(TrayEndToEnd, WithNoScannerAnywhereTheMenuAndOneNotificationSaySoUntilOneIsPutInPlace) {
  notifications_.emplace(bus_.address());
  const std::string scanner = read_file(work_ / "Tolvek_scanner.exe");
  fs::remove(work_ / "Tolvek_scanner.exe");
  // Launches 5 s apart.
  start(bus_.address(), TOLVEK_FAST_CLOCK_PROGRAM);
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(eventually([&] { return first_sensor_entry(item) == kNoScanner; })) << log();
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  // Kept for its id: the end of the test checks that this very notification is withdrawn.
  const Notification notice = notifications_->received().front();
  EXPECT_EQ(notice.app_name, "Tolvek Tray");
  EXPECT_EQ(notice.summary, "Tolvek Tray can't find its scanner");
  // The message gives 150 seconds between tries. On the clock that runs 30 times faster that is 5
  // seconds, so the test needn't wait minutes for the next one.
  EXPECT_EQ(notice.body,
            "Put Tolvek_scanner.exe on the PATH, for example in /usr/local/bin.\n"
            "Tolvek Tray looks again every 150 seconds.");
  // The grey tooltip keeps its words.
  EXPECT_EQ(tooltip_body(item), "Tolvek Tray, no sensor selected");

  write_file(work_ / "Tolvek_scanner.exe", scanner);
  fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
  ASSERT_TRUE(eventually([&] { return launches() >= 1; })) << log();
  ASSERT_TRUE(eventually([&] { return first_sensor_entry(item) == kScanning; })) << log();
  ASSERT_TRUE(eventually([&] {
    const auto closed = notifications_->closed();
    return std::find(closed.begin(), closed.end(), notice.id) != closed.end();
  })) << log();
  // Several tries had time to fail before the scanner came back, yet the user was told once.
  EXPECT_EQ(notifications_->received().size(), 1u);

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// A normal start resets the data file and claims the home. These options must do neither, so a
// running copy and a table with readings are put in place first.
TEST_F(TrayEndToEnd, HelpAndVersionLeaveTheRunningCopyAndTheDataFileAlone) {
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(eventually([&] { return launches() == 1; })) << log();
  write_table(table_of(1500, 600));
  const std::string data = read_file(home_ / "Tolvek_data.dat");

  // Each option gets an output file of its own, as in "said--help", so the exact comparison for
  // the version isn't mixed with earlier text.
  for (const char* arg : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(arg);
    const fs::path said = root_.path() / (std::string("said") + arg);
    const auto asked = start_copy(home_, said, bus_.address(), TOLVEK_TRAY_PROGRAM, {arg});
    EXPECT_EQ(asked->wait_exit(30s), 0);
    const std::string text = read_file(said);
    if (std::string(arg) == "--version") {
      EXPECT_EQ(text, "Tolvek Tray V1.5\n");
    } else {
      // A result of 0 means that the text begins with these words, not just that it contains them.
      EXPECT_EQ(text.rfind("Tolvek Tray V1.5: ", 0), 0u) << text;
      EXPECT_NE(text.find("--edit-settings"), std::string::npos) << text;
      EXPECT_NE(text.find("man Tolvek_tray"), std::string::npos) << text;
      // The README it names is there to read.
      const std::string lead = "README:\n  ";
      const auto at = text.find(lead);
      ASSERT_NE(at, std::string::npos) << text;
      // Takes the path from the indented line under "README:": it starts right after the lead and
      // runs up to the next line break.
      const std::string readme =
          text.substr(at + lead.size(), text.find('\n', at + lead.size()) - at - lead.size());
      EXPECT_TRUE(fs::is_regular_file(readme)) << readme;
    }
  }
  // Compared only after all three options have run, so one of them touching the file, the item or
  // the scanner is enough to fail.
  EXPECT_EQ(read_file(home_ / "Tolvek_data.dat"), data);
  EXPECT_TRUE(tray_->running());
  EXPECT_EQ(watcher_->items(), std::vector<std::string>{item});
  EXPECT_EQ(launches(), 1u);
  // The running copy also has to go on reading: it shows the table written before the options were
  // tried.
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == kSensorLine; })) << log();

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// The demo must be recognisable wherever a user meets it: in the title, the tooltip, the menu's
// first line and the alerts.
TEST_F(TrayEndToEnd, TheDemoSaysItIsADemo) {
  notifications_.emplace(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start(bus_.address(), TOLVEK_TRAY_PROGRAM, {"--demo"});
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  EXPECT_EQ(host_->text_property(item, "Title"), "Tolvek Tray demo");
  EXPECT_EQ(std::get<2>(host_->tooltip(item)), "Tolvek Tray demo");
  EXPECT_EQ(labels(host_->layout(item).root).front(), "Tolvek Tray V1.5 (demo, simulated sensors)");

  write_table(table_of(1500, 600));
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  EXPECT_EQ(notifications_->received().front().summary, "Demo: High level of CO2 detected");
  // Only the title of the alert is marked; its text stays the same as that of a real one.
  EXPECT_EQ(notifications_->received().front().body, kHighMessage);

  click(item, "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

TEST_F(TrayEndToEnd, AStartWithoutItsIconsLeavesTheDataFileAndSaysWhereItLooked) {
  // Removes what SetUp copied, so the working folder has no icons and the program has to look
  // further.
  for (const char* name : kIcons) fs::remove(work_ / (std::string(name) + ".png"));
  // What a running copy's scanner wrote.
  write_table(table_of(1500, 600));
  const std::string data = read_file(home_ / "Tolvek_data.dat");
  start();
  EXPECT_EQ(tray_->wait_exit(30s), 1) << log();
  // The icons have to be looked for before the data file is reset. Otherwise a start that fails
  // would wipe the readings of a copy that is running.
  EXPECT_EQ(read_file(home_ / "Tolvek_data.dat"), data);
  const std::string output = read_file(root_.path() / "tray.log");
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  // Two levels up from the program, then down again: a program at /x/bin/Tolvek_tray looks in
  // /x/share/tolvek-tray.
  const fs::path installed =
      fs::path(TOLVEK_TRAY_PROGRAM).parent_path().parent_path() / "share" / "tolvek-tray";
  EXPECT_EQ(output, "Tolvek Tray: cannot find its icons: no grey.png in the working directory (" +
                        work_.string() + ") or in " + installed.string() +
                        "; start it from its menu entry, or from the folder that holds its "
                        "icons\n");
  // The failure comes before anything is shown, so no item may have been registered.
  EXPECT_TRUE(watcher_->items().empty());
}

}  // namespace
}  // namespace tolvek::testing

namespace tolvek::testing {
namespace {

// With sensor = each, every room's sensor has an item of its own, on a bus
// connection of its own, in the sections' order; the program's own item
// leaves the tray meanwhile.
TEST_F(TrayEndToEnd, EachRoomHasItsOwnItemAlertAndMenuAndComesAndGoesWithItsSection) {
  notifications_.emplace(bus_.address());
  const std::string keys[] = {"D4:CA:6E:00:00:01", "D4:CA:6E:00:00:02", "D4:CA:6E:00:00:03"};
  // Only the bedroom changes between tables. The other two rooms stay at 1200 and 1300 ppm, so a
  // later alert can only be the bedroom's.
  auto table_with = [&](std::int64_t bedroom) {
    DeviceTable table;
    table.set(keys[0], sensor_record(bedroom));
    table.set(keys[1], sensor_record(1200));
    table.set(keys[2], sensor_record(1300));
    return table;
  };
  // Describes two rooms. The third section is added when the file is first written and left out
  // the second time, which is how its room goes away.
  const std::string rooms_text =
      "[Display]\nsensor = each\nlabel = on\n\n[Sensor D4:CA:6E:00:00:01]\nname = Bedroom\n\n"
      "[Sensor D4:CA:6E:00:00:02]\nname = Office\n\n";
  auto line = [](const std::string& head, const std::string& co2) {
    return head +
           " | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00b0C | P: 998.25mbar | CO2: " + co2 +
           "ppm";
  };
  start();
  // Without the settings, the one item.
  const std::string program_item = service();
  ASSERT_FALSE(program_item.empty());
  write_table(table_with(900));
  // There are readings but no favourite, so the single item stays grey.
  ASSERT_TRUE(eventually([&] { return icon_is(program_item, "grey"); })) << log();
  EXPECT_EQ(watcher_->items().size(), 1u);

  write_file(home_ / "Tolvek_settings.ini", rooms_text + "[Sensor D4:CA:6E:00:00:03]\n");
  // Three rooms, three items: the program's own leaves the tray meanwhile.
  auto rooms_only = [&](std::size_t rooms) {
    const auto items = watcher_->items();
    return items.size() == rooms &&
           std::find(items.begin(), items.end(), program_item) == items.end();
  };
  ASSERT_TRUE(eventually([&] { return rooms_only(3); })) << log();
  std::vector<std::string> items = watcher_->items();
  // A separate copy, because items is filled again after the third room has gone and the two lists
  // are then compared.
  const std::vector<std::string> room_items = items;

  // In the ids ":" is replaced by "_". The third room has no name in the settings, so its title
  // and readings line fall back to the sensor's address.
  const std::string ids[] = {"tolvek-tray-D4_CA_6E_00_00_01", "tolvek-tray-D4_CA_6E_00_00_02",
                             "tolvek-tray-D4_CA_6E_00_00_03"};
  const std::string titles[] = {"Tolvek Tray: Bedroom", "Tolvek Tray: Office",
                                "Tolvek Tray: D4:CA:6E:00:00:03"};
  const std::string colours[] = {"greenyellow", "yellow", "yellow"};
  const std::string lines[] = {line("Bedroom", "900"), line("Office", "1200"),
                               line("Tolvek Sensor | MAC: " + keys[2], "1300")};
  const std::string room_labels[] = {"900 ppm", "1200 ppm", "1300 ppm"};
  // Position i stands for the same room in all these arrays, so the loop also checks that the
  // items registered in the order of the sections.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string& item = room_items[i];
    EXPECT_EQ(host_->text_property(item, "Id"), ids[i]);
    EXPECT_EQ(host_->text_property(item, "Title"), titles[i]);
    EXPECT_EQ(host_->text_property(item, "Status"), "Active");
    EXPECT_TRUE(eventually([&] { return icon_is(item, colours[i]); })) << i << log();
    EXPECT_TRUE(eventually([&] { return tooltip_body(item) == lines[i]; })) << i << log();
    EXPECT_TRUE(eventually([&] {
      return host_->text_property(item, "XAyatanaLabel") == room_labels[i];
    })) << i;
  }

  // A room's menu: a readings line for every room, each with its band's icon.
  {
    const Layout layout = host_->layout(room_items[1]);
    const MenuEntry* readings = layout.root.find(line("Office", "1200"));
    ASSERT_NE(readings, nullptr);
    ASSERT_TRUE(readings->has("icon-data"));
    // The icon travels inside the menu as image bytes. Comparing the first eight with the PNG
    // signature shows that it is an image file without depending on its pixels.
    const auto png = readings->props.at("icon-data").get<std::vector<std::uint8_t>>();
    const std::vector<std::uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(png.size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    const auto shown = labels(layout.root);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Select sensor"), 0);
    EXPECT_FALSE(layout.root.find("Quit")->has("icon-data"));
  }

  // One room's alert, naming it; the others' stay on screen.
  ASSERT_TRUE(eventually([&] { return notifications_->received().size() == 3; })) << log();
  write_table(table_with(1500));
  ASSERT_TRUE(eventually([&] { return icon_is(room_items[0], "orange"); })) << log();
  // Filters by title, so those earlier notifications don't count towards the one high alert
  // expected.
  auto high = [&] {
    std::vector<Notification> found;
    for (const auto& n : notifications_->received()) {
      if (n.summary == "High level of CO2 detected") found.push_back(n);
    }
    return found;
  };
  ASSERT_TRUE(eventually([&] { return high().size() == 1; })) << log();
  EXPECT_EQ(high().front().body,
            "Increased level of CO2 detected in Bedroom: 1500ppm \nPlease open the windows to "
            "ventilate your room");
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(high().size(), 1u);
  // The bedroom's new alert may replace the bedroom's own earlier one, but nothing that names the
  // office may have been closed.
  for (const auto& n : notifications_->received()) {
    if (n.body.find("Office") != std::string::npos) {
      const auto closed = notifications_->closed();
      EXPECT_EQ(std::count(closed.begin(), closed.end(), n.id), 0) << "Office's alert withdrawn";
    }
  }

  // The third room's section goes: its item leaves, the others stay as they are.
  const int registrations = watcher_->registrations();
  write_file(home_ / "Tolvek_settings.ini", rooms_text);
  ASSERT_TRUE(eventually([&] { return rooms_only(2); })) << log();
  items = watcher_->items();
  EXPECT_EQ(items, (std::vector<std::string>{room_items[0], room_items[1]}));
  EXPECT_EQ(watcher_->registrations(), registrations);
  EXPECT_EQ(host_->text_property(room_items[0], "Id"), ids[0]);

  // Quit from a room's menu ends the program and every item.
  click(room_items[1], "Quit");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
}

// The unique names that leave the bus, in the order the bus tells of them.
class Departures {
 public:
  // Listens on a connection of its own. The match is added before the event loop starts, so
  // departures from then on are recorded in the order in which the bus reports them.
  explicit Departures(const std::string& address)
      : connection_(sdbus::createSessionBusConnectionWithAddress(address)) {
    match_ = connection_->addMatch(
        "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
        [this](sdbus::Message& message) {
          std::string name, old_owner, new_owner;
          message >> name >> old_owner >> new_owner;
          // An empty new owner means that the name has gone. Names that don't begin with ":" are
          // skipped, as a connection may hold several of those but has one unique name.
          if (!name.starts_with(':') || !new_owner.empty()) return;
          // The handler runs on the connection's event loop thread while the test reads names()
          // from its own.
          std::lock_guard lock(mutex_);
          names_.push_back(name);
        });
    connection_->enterEventLoopAsync();
  }
  // Stops the loop before the members are destroyed, so no handler can still be adding to the
  // list.
  ~Departures() { connection_->leaveEventLoop(); }

  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  sdbus::Slot match_;
  mutable std::mutex mutex_;
  std::vector<std::string> names_;
};

// Ended by SIGTERM while rooms are shown, the program lets the rooms' items
// leave before anything else of it, as trays take items one at a time best,
// and then ends by SIGTERM all the same.
TEST_F(TrayEndToEnd, SigtermWithRoomsShownLetsTheRoomsLeaveFirst) {
  write_file(home_ / "Tolvek_settings.ini",
             "[Display]\nsensor = each\n\n[Sensor D4:CA:6E:00:00:01]\nname = Bedroom\n\n"
             "[Sensor D4:CA:6E:00:00:02]\nname = Office\n\n[Sensor D4:CA:6E:00:00:03]\n");
  start();
  auto rooms_listed = [&] {
    const auto items = watcher_->items();
    if (items.size() != 3) return false;
    try {
      // Three items alone aren't enough: each must have a room's id, which rules out the program's
      // own item.
      return std::all_of(items.begin(), items.end(), [&](const std::string& item) {
        return host_->text_property(item, "Id").starts_with("tolvek-tray-D4");
      });
    } catch (const sdbus::Error&) {
      return false;  // an item that left while being read
    }
  };
  ASSERT_TRUE(eventually(rooms_listed)) << log();
  auto rooms = watcher_->items();
  // Sorted because the order among the rooms isn't being tested, only that they all leave before
  // the rest.
  std::sort(rooms.begin(), rooms.end());

  // Created once the rooms are up and before the signal is sent, so it sees all of the program's
  // departures and none from the start.
  Departures departures(bus_.address());
  ASSERT_EQ(kill(tray_->pid(), SIGTERM), 0);
  // No exit code is expected, because the program must end by the signal itself. A timeout could
  // look the same, so the next line checks that it is really gone.
  EXPECT_EQ(tray_->wait_exit(30s), std::nullopt) << log();
  EXPECT_FALSE(tray_->running());
  // The rooms' connections first; the program's others only with the process.
  ASSERT_TRUE(eventually([&] { return departures.names().size() >= 4; }));
  auto first = departures.names();
  // Keeps the first three departures. If another of the program's connections had left among them,
  // its name would take a room's place and the comparison would fail.
  first.resize(3);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, rooms);
  EXPECT_TRUE(watcher_->items().empty());
}

}  // namespace
}  // namespace tolvek::testing
