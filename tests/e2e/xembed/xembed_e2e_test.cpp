// The built Tolvek_tray on a desktop whose tray speaks only XEmbed: a
// private bus with no StatusNotifierWatcher, a private X display, and a
// tray stand-in. Readings arrive through the data file as in the bus tests;
// the icon is read from the screen, menus and tooltips from what GTK shows
// (through the observer module), and the user acts with pointer and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devicedata/stream_codec.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/tray_process.hpp"
#include "tests/e2e/xembed/x_harness.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kIcons[] = {"grey", "green", "greenyellow", "yellow", "orange", "red"};
const std::string kSensorKey = "AA:BB:CC:DD:EE:FF";
const std::string kDorvitKey = "11_22";
const std::string kSensorLine =
    "Tolvek Sensor | MAC: AA:BB:CC:DD:EE:FF | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00b0C "
    "| P: 998.25mbar | CO2: 1500ppm";
const std::string kDorvitLine = "Tolvek Dorvit | MAC: 11_22 | RSSI: -50 | CO2: 600ppm";

// The band colours the icons are drawn in.
struct Colour {
  std::uint8_t r, g, b;
};
const Colour kGrey{0xA3, 0xA3, 0xA3};
const Colour kOrange{0xF7, 0x8A, 0x1E};
const Colour kGreen{0x3F, 0xB9, 0x4A};

DeviceTable table_of(std::int64_t sensor_co2, std::int64_t dorvit_co2) {
  DeviceTable table;
  table.set(kSensorKey, DeviceRecord{0,   0, 0, -80, -70,  -75, -60,  -90,  -72,     -71,       -65,
                                     -68, 0, 0, 0,   4499, 0,   4537, 2245, 9982500, sensor_co2});
  DeviceRecord dorvit(21, std::int64_t{0});
  for (std::size_t i = 3; i < 12; ++i) dorvit[i] = std::int64_t{-50};
  dorvit[15] = std::int64_t{3000};
  dorvit[20] = dorvit_co2;
  table.set(kDorvitKey, dorvit);
  return table;
}

std::string favourite_text(const std::string& key) {
  return "[Favorite]\nmac = " + key + "\n\n";
}

// The owner of the running copy's bus name for its home ("" when none), by
// which another start reaches it.
std::string home_name_owner(sdbus::IConnection& connection) {
  auto bus = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  std::vector<std::string> names;
  bus->callMethod("ListNames").onInterface("org.freedesktop.DBus").storeResultsTo(names);
  for (const auto& name : names) {
    if (name.rfind("org.tolvek.Tray.home_", 0) != 0) continue;
    std::string owner;
    bus->callMethod("GetNameOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(name)
        .storeResultsTo(owner);
    return owner;
  }
  return "";
}

// The process that owns the unique name `owner` (-1 when none does).
pid_t owner_pid(sdbus::IConnection& connection, const std::string& owner) {
  auto bus = sdbus::createProxy(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  std::uint32_t pid = 0;
  try {
    bus->callMethod("GetConnectionUnixProcessID")
        .onInterface("org.freedesktop.DBus")
        .withArguments(owner)
        .storeResultsTo(pid);
  } catch (const sdbus::Error&) {
    return -1;
  }
  return static_cast<pid_t>(pid);
}

class XembedEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    fs::create_directories(work_);
    for (const char* name : kIcons) {
      fs::copy_file(fs::path(TOLVEK_SOURCE_DIR) / "assets" / (std::string(name) + ".png"),
                    work_ / (std::string(name) + ".png"));
    }
    write_file(work_ / "Tolvek_scanner.exe", "#!/bin/sh\n");
    fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
  }

  void start(const std::string& display, std::map<std::string, std::string> more_env = {},
             const fs::path& program = TOLVEK_TRAY_PROGRAM) {
    std::map<std::string, std::string> env = {
        {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
        {"HOME", home_.string()},
        {"PATH", "/usr/bin:/bin"},
        {"GTK_MODULES", TOLVEK_GTK_OBSERVER},
        {"TOLVEK_GTK_OBSERVER_LOG", (root_.path() / "shown.log").string()},
        // No accessibility bus and no settings daemon on the private bus.
        {"NO_AT_BRIDGE", "1"},
        {"GSETTINGS_BACKEND", "memory"},
        // The toolkit keeps caches for the life of the process.
        {"LSAN_OPTIONS", "suppressions=" TOLVEK_LSAN_SUPPRESSIONS ":print_suppressions=0"},
    };
    if (!display.empty()) env["DISPLAY"] = display;
    env.merge(more_env);
    tray_ = std::make_unique<TrayProcess>(program, work_, env, root_.path() / "tray.log");
  }

  // A copy of the program in a folder of its own, with `module` beside it
  // as its XEmbed module (none: empty path).
  fs::path program_copy(const fs::path& module) {
    const fs::path bin = root_.path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(TOLVEK_TRAY_PROGRAM, bin / "Tolvek_tray");
    fs::permissions(bin / "Tolvek_tray", fs::perms::owner_all);
    if (!module.empty()) fs::copy_file(module, bin / "tolvek-tray-xembed.so");
    return bin / "Tolvek_tray";
  }

  // Waits until the icon is docked in `tray` and drawn in `colour`.
  std::optional<DockedIcon> docked_in(const StandInTray& tray, XUser& user, const Colour& colour) {
    const DockedIcon icon = docked_icon(tray);
    if (icon.window == 0 || !shows(user, icon, colour)) return std::nullopt;
    return icon;
  }

  void write_table(const DeviceTable& table) {
    write_file(home_ / "Tolvek_data.dat", encode_device_table(table));
  }

  // The program's icon once it has docked in `tray`; window 0 if it never does.
  DockedIcon docked_icon(const StandInTray& tray) {
    DockedIcon icon;
    eventually([&] {
      const auto docked = tray.docked();
      if (docked.empty()) return false;
      icon = docked.front();
      return true;
    });
    return icon;
  }

  // Whether the icon comes to be drawn in the band colour.
  bool shows(XUser& user, const DockedIcon& icon, const Colour& colour) {
    return eventually(
        [&] { return user.share_of_colour(icon.window, colour.r, colour.g, colour.b, 8) > 0.3; });
  }

  std::string log() { return "program output:\n" + read_file(root_.path() / "tray.log"); }

  // The lines the observer wrote for what appeared on screen, of one kind.
  std::vector<std::vector<std::string>> shown(const std::string& kind) {
    return observed(root_.path() / "shown.log", kind);
  }

  // Whether the program has GTK loaded now.
  bool maps_gtk() {
    const auto maps = read_file("/proc/" + std::to_string(tray_->pid()) + "/maps");
    return maps.find("libgtk-3.so") != std::string::npos;
  }

  std::size_t no_tray_lines() { return lines_of("no system tray").size(); }

  std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : split(read_file(root_.path() / "tray.log"), '\n')) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  TempDir root_;
  fs::path home_ = root_.path() / "home";
  fs::path work_ = root_.path() / "work";
  PrivateBus bus_;
  std::unique_ptr<TrayProcess> tray_;  // ends before the bus does
};

TEST_F(XembedEndToEnd, DocksColoursNotifiesShowsTooltipAndMenuAndQuits) {
  XServer x;
  StandInTray tray(x.display());
  XUser user(x.display());
  TestNotificationServer notifications(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start(x.display());

  const DockedIcon icon = docked_icon(tray);
  ASSERT_NE(icon.window, 0u) << log();
  // Drawn at the tray's size, so the band colour fills much of the square.
  ASSERT_TRUE(shows(user, icon, kGrey)) << log();

  write_table(table_of(1500, 600));
  ASSERT_TRUE(shows(user, icon, kOrange)) << log();
  ASSERT_TRUE(eventually([&] { return !notifications.received().empty(); })) << log();
  {
    const Notification n = notifications.received().front();
    EXPECT_EQ(n.app_name, "Tolvek Tray");
    EXPECT_EQ(n.summary, "High level of CO2 detected");
    EXPECT_TRUE(n.has_image);
  }

  const int cx = icon.x + icon.size / 2, cy = icon.y + icon.size / 2;
  user.move(cx, cy);
  EXPECT_TRUE(eventually([&] {
    const auto tips = shown("tooltip");
    return !tips.empty() && tips.back() == std::vector<std::string>{kSensorLine};
  })) << log();

  // Left click: the menu, the readings line and the version greyed.
  user.click(cx, cy, 1);
  ASSERT_TRUE(eventually([&] { return !shown("menu").empty(); })) << log();
  EXPECT_EQ(shown("menu").front(),
            (std::vector<std::string>{"-|Tolvek Tray V1.5", "-|" + kSensorLine, ">|Select sensor",
                                      "|Quit"}));
  // Into the submenu: the watched sensor checked; then choose the other one.
  user.key("Down");
  user.key("Right");
  ASSERT_TRUE(eventually([&] { return shown("menu").size() >= 2; })) << log();
  EXPECT_EQ(shown("menu")[1], (std::vector<std::string>{"r*|" + kSensorLine, "r|" + kDorvitLine}));
  user.key("Down");
  user.key("Return");
  ASSERT_TRUE(eventually([&] {
    return read_file(home_ / "Tolvek_config.ini") == favourite_text(kDorvitKey);
  })) << log();
  EXPECT_TRUE(shows(user, icon, kGreen)) << log();

  // Right click opens the same menu; Quit is its last item.
  user.click(cx, cy, 3);
  ASSERT_TRUE(eventually([&] { return shown("menu").size() >= 3; })) << log();
  EXPECT_EQ(shown("menu")[2].back(), "|Quit");
  user.key("Up");
  user.key("Return");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
  EXPECT_TRUE(eventually([&] { return tray.docked().empty(); }));
}

TEST_F(XembedEndToEnd, WithNeitherTraySaysSoOnceThenRegistersWithALateWatcher) {
  start("");  // no X display at all, as on a bare Wayland session
  ASSERT_TRUE(eventually([&] { return no_tray_lines() == 1; })) << log();
  EXPECT_NE(log().find("no StatusNotifierWatcher on the session bus"), std::string::npos);

  TestWatcher watcher(bus_.address());
  ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); })) << log();
  EXPECT_TRUE(tray_->running());
  EXPECT_EQ(no_tray_lines(), 1u) << log();
}

TEST_F(XembedEndToEnd, WithNeitherTrayDocksInALateXTray) {
  XServer x;
  start(x.display());
  ASSERT_TRUE(eventually([&] { return no_tray_lines() == 1; })) << log();
  EXPECT_NE(log().find("no XEmbed system tray on the X display"), std::string::npos);

  // Looking for the X tray takes no toolkit; docking in it does.
  EXPECT_FALSE(maps_gtk());

  StandInTray tray(x.display());
  EXPECT_TRUE(eventually([&] { return !tray.docked().empty(); })) << log();
  EXPECT_EQ(no_tray_lines(), 1u) << log();
  EXPECT_TRUE(maps_gtk());
}

// A tray icon has no use for OpenGL, and a cycle that changes nothing on
// screen must not wake the toolkit's thread (the program's main thread).
TEST_F(XembedEndToEnd, LoadsNoOpenGlAndSleepsThroughUnchangedCycles) {
  XServer x;
  StandInTray tray(x.display());
  XUser user(x.display());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start(x.display());
  const DockedIcon icon = docked_icon(tray);
  ASSERT_NE(icon.window, 0u) << log();
  write_table(table_of(600, 600));
  ASSERT_TRUE(shows(user, icon, kGreen)) << log();

  const std::string pid = std::to_string(tray_->pid());
  const fs::path proc = "/proc/" + pid;
  std::vector<std::string> gl;
  for (const auto& line : split(read_file(proc / "maps"), '\n')) {
    if (line.find("libGL") != std::string::npos || line.find("_dri.so") != std::string::npos) {
      gl.push_back(line);
    }
  }
  EXPECT_TRUE(gl.empty()) << gl.size() << " mappings, the first: " << gl.front();

  // The same table, cycle after cycle: same image, same tooltip.
  auto wakeups = [&] {
    for (const auto& line : split(read_file(proc / "task" / pid / "status"), '\n')) {
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    }
    return -1L;
  };
  std::this_thread::sleep_for(2s);  // what showing green set off has settled
  const long before = wakeups();
  std::this_thread::sleep_for(12s);  // two cycles and more
  EXPECT_EQ(wakeups(), before);
  EXPECT_TRUE(tray_->running()) << log();
}

// The rule while running: the item whenever a watcher exists, the X tray
// only when none does; what the icon shows goes along each time.
TEST_F(XembedEndToEnd, MovesToALateWatcherAndBackToTheXTrayWhenItGoes) {
  XServer x;
  StandInTray tray(x.display());
  XUser user(x.display());
  TestNotificationServer notifications(bus_.address());
  write_file(home_ / "Tolvek_config.ini", favourite_text(kSensorKey));
  start(x.display());
  ASSERT_TRUE(docked_in(tray, user, kGrey)) << log();
  write_table(table_of(1500, 600));
  ASSERT_TRUE(docked_in(tray, user, kOrange)) << log();
  ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; })) << log();
  const auto bus = sdbus::createSessionBusConnectionWithAddress(bus_.address());
  const std::string docked_owner = home_name_owner(*bus);
  EXPECT_FALSE(docked_owner.empty());

  auto watcher = std::make_unique<TestWatcher>(bus_.address());
  const std::string item = watcher->wait_for_item();
  ASSERT_FALSE(item.empty()) << log();
  EXPECT_TRUE(eventually([&] { return tray.docked().empty(); })) << log();
  TrayHost host(bus_.address());
  EXPECT_TRUE(eventually([&] { return host.tooltip_body(item) == kSensorLine; })) << log();
  EXPECT_EQ(pixmaps_of(platform::load_image(work_ / "orange.png")), host.icon_pixmaps(item));
  // The alert moves with the icon: closed where it was, shown once more.
  ASSERT_TRUE(eventually([&] { return notifications.received().size() == 2; })) << log();
  EXPECT_EQ(notifications.closed(),
            std::vector<std::uint32_t>{notifications.received().front().id});
  EXPECT_EQ(notifications.received().back().summary, "High level of CO2 detected");
  // Another start reaches the copy through the item backend's connection now
  // (the item itself has one of its own, which it may have to close).
  std::string item_owner;
  EXPECT_TRUE(eventually([&] {
    item_owner = home_name_owner(host.connection());
    return !item_owner.empty() && item_owner != docked_owner &&
           owner_pid(host.connection(), item_owner) == tray_->pid();
  }));

  watcher.reset();
  const auto icon = docked_in(tray, user, kOrange);
  ASSERT_TRUE(icon) << log();
  EXPECT_TRUE(tray_->running());

  // And through the X tray's connection after the move back.
  EXPECT_TRUE(eventually([&] {
    const std::string owner = home_name_owner(host.connection());
    return !owner.empty() && owner != item && owner != item_owner;
  }));
  TrayProcess second(TOLVEK_TRAY_PROGRAM, work_,
                     {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                      {"HOME", home_.string()},
                      {"PATH", "/usr/bin:/bin"}},
                     root_.path() / "second.log");
  EXPECT_EQ(second.wait_exit(60s), 0) << read_file(root_.path() / "second.log");
  EXPECT_TRUE(eventually([&] {
    const auto received = notifications.received();
    return std::any_of(received.begin(), received.end(), [](const Notification& n) {
      return n.summary == "Tolvek Tray is already running" &&
             n.body == "Its icon is in the panel's tray.";
    });
  })) << log();

  // The menu's Quit still ends the program, after two moves.
  user.click(icon->x + icon->size / 2, icon->y + icon->size / 2, 1);
  ASSERT_TRUE(eventually([&] { return !shown("menu").empty(); })) << log();
  user.key("Up");
  user.key("Return");
  EXPECT_EQ(tray_->wait_exit(15s), 0) << log();
  EXPECT_EQ(no_tray_lines(), 0u) << log();
}

// Both displays live, as on a Wayland session with Xwayland: GTK must open
// the X display the tray was found on, not the Wayland one.
TEST_F(XembedEndToEnd, OnAWaylandSessionDocksInTheXTray) {
  WaylandCompositor wayland;
  XServer x;
  StandInTray tray(x.display());
  XUser user(x.display());
  start(x.display(),
        {{"WAYLAND_DISPLAY", wayland.socket()}, {"XDG_RUNTIME_DIR", wayland.runtime_dir()}});
  ASSERT_TRUE(docked_in(tray, user, kGrey)) << log();
  const auto displays = shown("display");
  ASSERT_FALSE(displays.empty()) << log();
  for (const auto& display : displays) {
    EXPECT_EQ(display, (std::vector<std::string>{"GdkX11Display", x.display()}));
  }
}

struct ModuleCase {
  const char* name;
  const char* module;  // put beside the program; empty: none
  std::vector<std::string> says;
};

class XembedModuleMissing : public XembedEndToEnd,
                            public ::testing::WithParamInterface<ModuleCase> {};

// An X tray and no watcher, but the module cannot load: one line with the
// remedy that fits, and the icon still comes once a watcher does.
TEST_P(XembedModuleMissing, SaysWhatToInstallAndWaitsForAWatcher) {
  XServer x;
  StandInTray tray(x.display());
  start(x.display(), {}, program_copy(GetParam().module));
  ASSERT_TRUE(eventually([&] { return no_tray_lines() == 1; })) << log();
  const std::string line = lines_of("no system tray").front();
  for (const auto& text : GetParam().says) EXPECT_NE(line.find(text), std::string::npos) << line;
  EXPECT_EQ(line.find("Start a panel"), std::string::npos) << line;

  TestWatcher watcher(bus_.address());
  EXPECT_FALSE(watcher.wait_for_item().empty()) << log();
  EXPECT_TRUE(tray.docked().empty());
  EXPECT_EQ(no_tray_lines(), 1u) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Modules, XembedModuleMissing,
    ::testing::Values(ModuleCase{"WithoutGtk",
                                 TOLVEK_MODULE_WITHOUT_TOOLKIT,
                                 {"GTK 3 is not installed", "libgtk-3-0",
                                  "libtolvek_stand_in_toolkit.so: cannot open shared object file"}},
                      ModuleCase{"WithoutTheModule",
                                 "",
                                 {"Reinstall Tolvek Tray", "tolvek-tray-xembed.so is neither"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvek::testing
