// The build installed with `cmake --install` into a scratch prefix, then
// started exactly as its autostart entry says: that program, in that folder.
// Catches entries naming the wrong places and files the program needs at
// run time that the install rules leave out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devicedata/data_file.hpp"
#include "devicedata/stream_codec.hpp"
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

TEST(Install, InstalledProgramStartsFromItsAutostartEntry) {
  TempDir root;
  // A space in the prefix, as in a folder a user might pick, checks the quoting.
  const fs::path prefix = root.path() / "installed tray";
  const fs::path home = root.path() / "home";
  fs::create_directories(home);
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
  const std::string exec = entry.at("Exec");
  EXPECT_EQ(exec.front(), '"') << exec;
  const fs::path program = exec_program(exec);
  const fs::path run_dir = entry.at("Path");
  EXPECT_EQ(program, prefix / "bin/Tolvek_tray");
  EXPECT_EQ(run_dir, prefix / "share/tolvek-tray");
  ASSERT_TRUE(fs::is_regular_file(program)) << exec;
  for (const char* icon : kIcons)
    EXPECT_TRUE(fs::is_regular_file(run_dir / (std::string(icon) + ".png"))) << icon;
  const fs::path scanner = run_dir / "Tolvek_scanner.exe";
  ASSERT_TRUE(fs::is_regular_file(scanner));
  EXPECT_EQ(access(scanner.c_str(), X_OK), 0);

  // A table left by an earlier run. The tray empties the file in place at
  // start-up, and the scanner later replaces the file by renaming, so a
  // second link to it keeps what start-up wrote whatever the scanner does.
  DeviceTable stale;
  DeviceRecord record(kRecordLength, std::int64_t{0});
  record.back() = std::int64_t{1500};
  stale.set(kStaleKey, record);
  const fs::path data = home / kDataFileName;
  write_file(data, encode_device_table(stale));
  const fs::path data_at_start = root.path() / "data-at-start";
  fs::create_hard_link(data, data_at_start);

  PrivateBus bus;
  TestWatcher watcher(bus.address());
  TrayHost host(bus.address());
  const fs::path tray_log = root.path() / "tray.log";
  TrayProcess tray(program, run_dir,
                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"HOME", home.string()},
                    {"PATH", "/usr/bin:/bin"}},
                   tray_log);
  const ScannerReaper reaper{fs::canonical(scanner)};
  const auto log = [&] { return "program output:\n" + read_file(tray_log); };

  std::string item;
  ASSERT_TRUE(eventually([&] {
    const auto items = watcher.items();
    if (!items.empty()) item = items.front();
    return !item.empty();
  })) << log();
  EXPECT_EQ(read_file(data_at_start), kEmptyTable);

  // The installed scanner is started from the run folder and fills the file.
  ASSERT_TRUE(eventually(
      [&] {
        const auto table = read_data_file(data);
        return table && !table->empty() && !table->find(kStaleKey);
      },
      60s))
      << log();
  EXPECT_FALSE(processes_running(reaper.program).empty());

  // A monitor cycle reads it: the sensor list now offers devices, which also
  // shows the installed icons were loaded, or the monitor would have ended.
  ASSERT_TRUE(eventually(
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
      << log();

  const Layout layout = host.layout(item);
  const MenuEntry* quit = layout.root.find("Quit");
  ASSERT_NE(quit, nullptr);
  host.click(item, quit->id);
  EXPECT_EQ(tray.wait_exit(15s), 0) << log();
}

}  // namespace
}  // namespace tolvek::testing

namespace tolvek::testing {
namespace {

// The Debian package as installed on this machine (scripts/deb-check sets
// TOLVEK_INSTALLED_AUTOSTART to its system autostart entry): the program it
// names, started where it says, registers its item and quits from the menu.
TEST(Install, PackagedProgramStartsFromItsAutostartEntry) {
  const char* entry_path = std::getenv("TOLVEK_INSTALLED_AUTOSTART");
  if (!entry_path) GTEST_SKIP() << "only with an installed package (scripts/deb-check)";
  const auto entry = read_desktop_entry(entry_path);
  ASSERT_TRUE(entry.count("Exec") && entry.count("Path")) << read_file(entry_path);
  const fs::path program = exec_program(entry.at("Exec"));
  const fs::path run_dir = entry.at("Path");
  ASSERT_TRUE(fs::is_regular_file(program)) << entry.at("Exec");

  TempDir root;
  const fs::path home = root.path() / "home";
  fs::create_directories(home);
  PrivateBus bus;
  TestWatcher watcher(bus.address());
  TrayHost host(bus.address());
  const fs::path tray_log = root.path() / "tray.log";
  TrayProcess tray(program, run_dir,
                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"HOME", home.string()},
                    {"PATH", "/usr/bin:/bin"}},
                   tray_log);
  const ScannerReaper reaper{fs::canonical(run_dir / "Tolvek_scanner.exe")};
  const auto log = [&] { return "program output:\n" + read_file(tray_log); };

  std::string item;
  ASSERT_TRUE(eventually([&] {
    const auto items = watcher.items();
    if (!items.empty()) item = items.front();
    return !item.empty();
  })) << log();
  const Layout layout = host.layout(item);
  const MenuEntry* quit = layout.root.find("Quit");
  ASSERT_NE(quit, nullptr);
  host.click(item, quit->id);
  EXPECT_EQ(tray.wait_exit(15s), 0) << log();
}

}  // namespace
}  // namespace tolvek::testing
