// The build installed with `cmake --install` into a scratch prefix (or the
// Debian package, from scripts/deb-check), then started exactly as its
// entries say: the autostart entry's program in its folder, which must hold
// no scanner, the demo entry with the stand-in in a home of its own, and the
// menu entry, whose name the program's notifications give. Catches entries
// naming the wrong places, files the program or the desktop needs that the
// install rules leave out, and simulated sensors reaching a user who did not
// ask for them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devicedata/data_file.hpp"
#include "devicedata/stream_codec.hpp"
#include "platform/linux/images/images.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/harness/tray_process.hpp"

extern char** environ;

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kIcons[] = {"grey", "green", "greenyellow", "yellow", "orange", "red"};
const std::string kEmptyTable("\x80\x04\x7d\x94\x2e", 5);
const std::string kStaleKey = "stale:from:an:earlier:run";

// Runs `args` with this process's environment, output to `log`. The exit
// status, or std::nullopt if it was killed or had to be after `limit`.
std::optional<int> run_command(const std::vector<std::string>& args, const fs::path& log,
                               std::chrono::seconds limit) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;

  int status = 0;
  const bool ended = eventually(
      [&] {
        const pid_t got = waitpid(pid, &status, WNOHANG);
        return got == pid || (got < 0 && errno != EINTR);
      },
      limit);
  if (!ended) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// The keys of the [Desktop Entry] group, as written (no unescaping).
std::map<std::string, std::string> read_desktop_entry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::istringstream in(read_file(file));
  std::string line;
  bool in_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      in_group = line == "[Desktop Entry]";
    } else if (in_group && !line.empty() && line.front() != '#') {
      const auto equals = line.find('=');
      if (equals != std::string::npos)
        keys.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return keys;
}

// The program an Exec= value starts: its first argument, a quoted one
// unquoted the way desktops do. Empty when the quotes are not closed.
std::string exec_program(const std::string& exec) {
  if (exec.empty() || exec.front() != '"') return exec.substr(0, exec.find(' '));
  std::string program;
  for (std::size_t i = 1; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == '"') return program;
    if (c == '\\' && i + 1 < exec.size()) c = exec[++i];
    program += c;
  }
  return "";
}

// Ids of the running processes whose executable is `program`.
std::vector<pid_t> processes_running(const fs::path& program) {
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (fs::read_symlink(it->path() / "exe", ignored) == program)
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// The tray leaves its scanner running when it quits (the scanner stops by
// itself after a while); the test ends the installed one before its prefix
// and home go away, whether the test got that far or not.
struct ScannerReaper {
  fs::path program;
  ~ScannerReaper() {
    if (program.empty()) return;
    for (const pid_t pid : processes_running(program)) kill(pid, SIGKILL);
    eventually([&] { return processes_running(program).empty(); }, 10s);
  }
};

using WhileRunning = std::function<void(TrayHost&, const std::string&, TestNotificationServer&)>;

// Starts `program` in `workdir` on a private bus with `home` as the user's
// home, runs `while_running` once its item is registered, then quits it
// from its menu.
void run_program(const fs::path& program, const fs::path& workdir, const fs::path& home,
                 const fs::path& tray_log, const WhileRunning& while_running) {
  PrivateBus bus;
  TestWatcher watcher(bus.address());
  TrayHost host(bus.address());
  TestNotificationServer notifications(bus.address());
  TrayProcess tray(program, workdir,
                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"HOME", home.string()},
                    {"PATH", "/usr/bin:/bin"}},
                   tray_log);
  const auto log = [&] { return "program output:\n" + read_file(tray_log); };

  std::string item;
  ASSERT_TRUE(eventually([&] {
    const auto items = watcher.items();
    if (!items.empty()) item = items.front();
    return !item.empty();
  })) << log();
  while_running(host, item, notifications);
  if (::testing::Test::HasFatalFailure()) return;

  const Layout layout = host.layout(item);
  const MenuEntry* quit = layout.root.find("Quit");
  ASSERT_NE(quit, nullptr);
  host.click(item, quit->id);
  EXPECT_EQ(tray.wait_exit(15s), 0) << log();
}

// Starts the program `entry_file` names where it says (in `home` when it
// says nowhere), as run_program does.
void run_entry(const fs::path& entry_file, const fs::path& home, const fs::path& tray_log,
               const WhileRunning& while_running) {
  const auto entry = read_desktop_entry(entry_file);
  ASSERT_TRUE(entry.count("Exec")) << read_file(entry_file);
  const std::string exec = entry.at("Exec");
  EXPECT_EQ(exec.front(), '"') << exec;
  const fs::path program = exec_program(exec);
  ASSERT_TRUE(fs::is_regular_file(program)) << exec;
  const fs::path workdir = entry.count("Path") ? fs::path(entry.at("Path")) : home;
  run_program(program, workdir, home, tray_log, while_running);
}

// The first entry of the sensor list; "" while the menu can't be read.
std::string first_sensor_entry(TrayHost& host, const std::string& item) {
  try {
    const Layout layout = host.layout(item);
    const MenuEntry* select = layout.root.find("Select sensor");
    return select && !select->children.empty() ? select->children[0].label() : "";
  } catch (const sdbus::Error&) {
    return "";
  }
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The normal entry: its working directory holds the icons and no scanner,
// so nothing writes simulated sensors into the user's home; the program
// says once that it found no scanner.
void check_normal_entry(const fs::path& entry_file) {
  const auto entry = read_desktop_entry(entry_file);
  ASSERT_TRUE(entry.count("Path")) << read_file(entry_file);
  const fs::path run_dir = entry.at("Path");
  for (const char* icon : kIcons)
    EXPECT_TRUE(fs::is_regular_file(run_dir / (std::string(icon) + ".png"))) << icon;
  EXPECT_FALSE(fs::exists(fs::symlink_status(run_dir / "Tolvek_scanner.exe")));

  TempDir root;
  const fs::path home = root.path() / "home";
  fs::create_directories(home);
  // A table left by an earlier run. The tray empties the file in place at
  // start-up, and a scanner would replace the file by renaming, so a second
  // link to it keeps what start-up wrote whatever happens later.
  DeviceTable stale;
  DeviceRecord record(kRecordLength, std::int64_t{0});
  record.back() = std::int64_t{1500};
  stale.set(kStaleKey, record);
  const fs::path data = home / kDataFileName;
  write_file(data, encode_device_table(stale));
  const fs::path data_at_start = root.path() / "data-at-start";
  fs::create_hard_link(data, data_at_start);

  const fs::path tray_log = root.path() / "tray.log";
  const std::string no_scanner = "no Tolvek_scanner.exe in the working directory";
  run_entry(entry_file, home, tray_log, [&](TrayHost& host, const std::string& item, auto&) {
    EXPECT_EQ(read_file(data_at_start), kEmptyTable);
    // The sensor list says what is missing, where the user looks ("_"
    // doubled for the mnemonic rule).
    EXPECT_TRUE(eventually([&] {
      return first_sensor_entry(host, item) ==
             "no scanner found: put Tolvek__scanner.exe on the PATH, for example in "
             "/usr/local/bin";
    })) << read_file(tray_log);
    ASSERT_TRUE(eventually([&] {
      return read_file(tray_log).find(no_scanner) != std::string::npos;
    })) << read_file(tray_log);
    // A scanner writes within seconds of its start; 20 s span four monitor cycles.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_EQ(read_file(data), kEmptyTable);
      std::this_thread::sleep_for(1s);
    }
  });
  EXPECT_EQ(count_of(read_file(tray_log), no_scanner), 1u) << read_file(tray_log);
}

// The demo entry: the stand-in fills the data file of the demo's own home
// under the user's cache; the user's data file and chosen sensor stay as
// they were, and nothing else lands in the user's home.
void check_demo_entry(const fs::path& entry_file) {
  const auto entry = read_desktop_entry(entry_file);
  ASSERT_TRUE(entry.count("Exec")) << read_file(entry_file);
  EXPECT_EQ(entry.count("X-GNOME-Autostart-enabled"), 0u);
  // The launcher and the stand-in lie side by side.
  const fs::path launcher = exec_program(entry.at("Exec"));
  const fs::path stand_in = launcher.parent_path() / "tolvek-tray-demo-scanner";
  ASSERT_TRUE(fs::is_regular_file(stand_in)) << stand_in;

  TempDir root;
  const fs::path home = root.path() / "home";
  fs::create_directories(home);
  const std::string user_data = "the user's own scan";
  const std::string user_favourite = "[Favorite]\nmac = 0A:0B:0C:0D:0E:0F\n";
  write_file(home / kDataFileName, user_data);
  write_file(home / "Tolvek_config.ini", user_favourite);
  const ScannerReaper reaper{fs::canonical(stand_in)};
  const fs::path demo_home = home / ".cache/tolvek-tray/demo/home";
  const fs::path tray_log = root.path() / "tray.log";

  run_entry(entry_file, home, tray_log, [&](TrayHost& host, const std::string& item, auto&) {
    EXPECT_EQ(host.text_property(item, "Title"), "Tolvek Tray demo");
    ASSERT_TRUE(eventually(
        [&] {
          const auto table = read_data_file(demo_home / kDataFileName);
          return table && table->find("D4:3F:2A:10:7C:01");
        },
        60s))
        << read_file(tray_log);
    EXPECT_FALSE(processes_running(reaper.program).empty());
    // A monitor cycle reads it: the sensor list now offers devices, which
    // also shows the installed icons were loaded, or the monitor would have ended.
    EXPECT_TRUE(eventually(
        [&] {
          try {
            const Layout layout = host.layout(item);
            const MenuEntry* select = layout.root.find("Select sensor");
            return select && !select->children.empty() && select->children.front().enabled();
          } catch (const sdbus::Error&) {
            return false;
          }
        },
        60s))
        << read_file(tray_log);
  });

  EXPECT_EQ(read_file(home / kDataFileName), user_data);
  EXPECT_EQ(read_file(home / "Tolvek_config.ini"), user_favourite);
  std::vector<std::string> in_home;
  for (const auto& file : fs::directory_iterator(home)) in_home.push_back(file.path().filename());
  std::sort(in_home.begin(), in_home.end());
  EXPECT_EQ(in_home, (std::vector<std::string>{".cache", "Tolvek_config.ini", kDataFileName}));
}

// The menu entry: a rise of the watched sensor's CO2 raises a notification
// that names this entry, by which the desktop shows and lists the program.
void check_notifications_name_the_entry(const fs::path& entry_file) {
  TempDir root;
  const fs::path home = root.path() / "home";
  fs::create_directories(home);
  const std::string key = "0A:0B:0C:0D:0E:0F";
  write_file(home / "Tolvek_config.ini", "[Favorite]\nmac = " + key + "\n\n");
  DeviceTable table;
  DeviceRecord record(kRecordLength, std::int64_t{0});
  record.back() = std::int64_t{1500};
  table.set(key, record);

  const fs::path tray_log = root.path() / "tray.log";
  run_entry(entry_file, home, tray_log,
            [&](TrayHost&, const std::string&, TestNotificationServer& notifications) {
              // Written after start-up emptied the file, as a scanner would.
              write_file(home / ".next", encode_device_table(table));
              fs::rename(home / ".next", home / kDataFileName);
              ASSERT_TRUE(eventually([&] { return !notifications.received().empty(); }))
                  << read_file(tray_log);
              EXPECT_EQ(notifications.received().front().desktop_entry, entry_file.stem().string());
            });
}

// What the desktop reads: every entry names the program's icon, which the
// icon theme has at every size; the menu entry lists the program among those
// that notify; the metainfo file is where software centres look.
void check_desktop_files(const fs::path& share, const std::vector<fs::path>& entries) {
  for (const fs::path& entry_file : entries) {
    const auto entry = read_desktop_entry(entry_file);
    EXPECT_EQ(entry.count("Icon") ? entry.at("Icon") : "", "tolvek-tray") << entry_file;
  }
  const auto main_entry = read_desktop_entry(share / "applications/tolvek-tray.desktop");
  EXPECT_EQ(main_entry.count("X-GNOME-UsesNotifications")
                ? main_entry.at("X-GNOME-UsesNotifications")
                : "",
            "true");
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = share / "icons/hicolor" / folder / "apps/tolvek-tray.png";
    const std::string bytes = read_file(icon);
    platform::RgbaPicture picture;
    ASSERT_NO_THROW(picture = platform::decode_png(
                        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
        << icon;
    EXPECT_EQ(picture.width, size) << icon;
    EXPECT_EQ(picture.height, size) << icon;
  }
  const std::string metainfo = read_file(share / "metainfo/org.example.tolvek.tray.metainfo.xml");
  EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">tolvek-tray.desktop</launchable>"),
            std::string::npos)
      << metainfo;
}

TEST(Install, InstalledEntriesStartTheProgramWithTheRightScanner) {
  TempDir root;
  // A space in the prefix, as in a folder a user might pick, checks the quoting.
  const fs::path prefix = root.path() / "installed tray";
  const fs::path install_log = root.path() / "install.log";

  const auto installed = run_command(
      {TOLVEK_CMAKE_COMMAND, "--install", TOLVEK_BINARY_DIR, "--prefix", prefix.string()},
      install_log, 120s);
  ASSERT_EQ(installed, 0) << read_file(install_log);

  // The per-user entry is always installed; the system-wide one, when
  // enabled, lands under the prefix too (only a /usr install uses /etc).
  const fs::path user_entry = prefix / "share/tolvek-tray/tolvek-tray-autostart.desktop";
  const fs::path system_entry = prefix / "etc/xdg/autostart/tolvek-tray.desktop";
  ASSERT_TRUE(fs::is_regular_file(user_entry)) << read_file(install_log);
  if (TOLVEK_SYSTEM_AUTOSTART) {
    ASSERT_TRUE(fs::is_regular_file(system_entry)) << read_file(install_log);
    EXPECT_EQ(read_file(system_entry), read_file(user_entry));
    // The demo is started from the menu only.
    EXPECT_EQ(std::distance(fs::directory_iterator(system_entry.parent_path()), {}), 1);
  } else {
    EXPECT_FALSE(fs::exists(system_entry));
  }
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/applications/tolvek-tray.desktop"));
  const auto settings_entry =
      read_desktop_entry(prefix / "share/applications/tolvek-tray-settings.desktop");
  EXPECT_EQ(settings_entry.count("Name") ? settings_entry.at("Name") : "", "Tolvek Tray settings");
  EXPECT_EQ(settings_entry.count("Exec") ? settings_entry.at("Exec") : "",
            "\"" + (prefix / "bin/Tolvek_tray").string() + "\" --edit-settings");

  const auto entry = read_desktop_entry(TOLVEK_SYSTEM_AUTOSTART ? system_entry : user_entry);
  ASSERT_TRUE(entry.count("Exec") && entry.count("Path")) << read_file(user_entry);
  EXPECT_EQ(exec_program(entry.at("Exec")), prefix / "bin/Tolvek_tray");
  EXPECT_EQ(fs::path(entry.at("Path")), prefix / "share/tolvek-tray");

  check_desktop_files(prefix / "share",
                      {user_entry, prefix / "share/applications/tolvek-tray.desktop",
                       prefix / "share/applications/tolvek-tray-settings.desktop",
                       prefix / "share/applications/tolvek-tray-demo.desktop"});
  check_normal_entry(TOLVEK_SYSTEM_AUTOSTART ? system_entry : user_entry);
  check_demo_entry(prefix / "share/applications/tolvek-tray-demo.desktop");
  check_notifications_name_the_entry(prefix / "share/applications/tolvek-tray.desktop");

  // Typed in a terminal in any folder, it finds the icons where they are
  // installed: its first cycle runs, which needs all six.
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(elsewhere / "home");
  const fs::path tray_log = root.path() / "elsewhere.log";
  run_program(prefix / "bin/Tolvek_tray", elsewhere, elsewhere / "home", tray_log,
              [&](TrayHost& host, const std::string& item, auto&) {
                EXPECT_TRUE(eventually([&] {
                  return host.tooltip_body(item) == "Tolvek Tray, no sensor selected";
                })) << read_file(tray_log);
              });
}

// The Debian package as installed on this machine (scripts/deb-check sets
// TOLVEK_INSTALLED_AUTOSTART to its system autostart entry and
// TOLVEK_INSTALLED_DEMO to its demo menu entry).
TEST(Install, PackagedAutostartEntryStartsNoScanner) {
  const char* entry = std::getenv("TOLVEK_INSTALLED_AUTOSTART");
  if (!entry) GTEST_SKIP() << "only with an installed package (scripts/deb-check)";
  check_normal_entry(entry);
}

TEST(Install, PackagedDemoEntryKeepsToTheDemoHome) {
  const char* entry = std::getenv("TOLVEK_INSTALLED_DEMO");
  if (!entry) GTEST_SKIP() << "only with an installed package (scripts/deb-check)";
  check_demo_entry(entry);
}

// scripts/deb-check sets TOLVEK_INSTALLED_ENTRY to the package's menu entry.
TEST(Install, PackagedProgramsNotificationsNameItsEntry) {
  const char* entry = std::getenv("TOLVEK_INSTALLED_ENTRY");
  if (!entry) GTEST_SKIP() << "only with an installed package (scripts/deb-check)";
  check_notifications_name_the_entry(entry);
}

}  // namespace
}  // namespace tolvek::testing
