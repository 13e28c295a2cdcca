// The scanner launcher: no shell, working directory before PATH, nothing
// left behind.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/system.hpp"
#include "tests/e2e/harness/bus_harness.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

// Children of this process that have exited and not been reaped.
std::vector<pid_t> zombie_children() {
  std::vector<pid_t> zombies;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold blanks, so read after the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && state == 'Z') zombies.push_back(std::stoi(name));
  }
  return zombies;
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_);
    fs::create_directories(bin_);
    previous_dir_ = fs::current_path();
    fs::current_path(work_);
    if (const char* path = std::getenv("PATH")) previous_path_ = path;
    setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(previous_dir_);
    if (previous_path_) setenv("PATH", previous_path_->c_str(), 1);
  }

  // A scanner that notes where it ran from, what its stdin is, and whether
  // descriptor 50 of ours leaked into it.
  void write_scanner(const fs::path& dir, const std::string& tag) {
    write_file(dir / "Tolvek_scanner.exe",
               "#!/bin/sh\n"
               "leak=no; [ -e /proc/$$/fd/50 ] && leak=yes\n"
               "echo \"" +
                   tag + " $(readlink /proc/$$/fd/0) $leak $#\" >> " + log_.string() + "\n");
    fs::permissions(dir / "Tolvek_scanner.exe", fs::perms::owner_all);
  }

  std::vector<std::string> launches() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir root_;
  fs::path work_ = root_.path() / "work";
  fs::path bin_ = root_.path() / "bin";
  fs::path log_ = root_.path() / "launches.log";
  fs::path previous_dir_;
  std::optional<std::string> previous_path_;
};

TEST_F(Launcher, RunsTheScannerEachTimeAndLeavesNoZombies) {
  write_scanner(work_, "cwd");
  write_scanner(bin_, "path");
  // A descriptor without close-on-exec must still not reach the scanner.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_EQ(dup2(fd, 50), 50);
  close(fd);

  for (int i = 0; i < 20; ++i) platform::launch_scanner();
  close(50);

  ASSERT_TRUE(eventually([&] { return launches().size() == 20; })) << launches().size();
  for (const auto& line : launches()) EXPECT_EQ(line, "cwd /dev/null no 0");
  EXPECT_TRUE(eventually([] { return zombie_children().empty(); }));
  EXPECT_TRUE(zombie_children().empty());
}

TEST_F(Launcher, FallsBackToThePathAndReportsAMissingScanner) {
  write_scanner(bin_, "path");
  platform::launch_scanner();
  EXPECT_EQ(platform::scanner_found(), platform::ScannerFound::yes);
  ASSERT_TRUE(eventually([&] { return launches().size() == 1; }));
  EXPECT_EQ(launches()[0], "path /dev/null no 0");

  fs::remove(bin_ / "Tolvek_scanner.exe");
  EXPECT_NO_THROW(platform::launch_scanner());
  EXPECT_EQ(platform::scanner_found(), platform::ScannerFound::no);
  EXPECT_NO_THROW(platform::launch_scanner());
  EXPECT_TRUE(zombie_children().empty());
  EXPECT_EQ(launches().size(), 1u);
}

TEST_F(Launcher, OffersTheWorkingDirectoryOnlyToACopyRunFromItsOwnFolder) {
  // An installed copy runs in its icon folder, not in its own: only the
  // search path is worth naming.
  EXPECT_EQ(platform::scanner_place().folder, fs::path());
  const fs::path own = fs::read_symlink("/proc/self/exe").parent_path();
  fs::current_path(own);
  const auto place = platform::scanner_place();
  EXPECT_EQ(place.folder, own);
  EXPECT_TRUE(place.search_path);
}

// The notice is once per process, so it is watched in a fresh one (the
// threadsafe death-test style starts this test binary anew).
TEST_F(Launcher, SaysOnceWhereItLookedWhenThereIsNoScanner) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(bin_ / "Tolvek_scanner.exe");  // a folder is no scanner
  EXPECT_EXIT(
      {
        for (int i = 0; i < 3; ++i) platform::launch_scanner();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^Tolvek Tray: no Tolvek_scanner\\.exe in the working directory \\([^\n]*/work\\) or on "
      "PATH \\([^\n]*/bin:/usr/bin:/bin\\)[^\n]*\n$");

  // Found again later, it is started as before.
  write_scanner(work_, "cwd");
  platform::launch_scanner();
  EXPECT_TRUE(eventually([&] { return launches().size() == 1; }));
}

// The program turns the toolkit's OpenGL off for itself, unless the user
// chose otherwise, and the scanner sees the environment the user gave.
TEST_F(Launcher, TheScannerGetsTheUsersEnvironment) {
  write_file(work_ / "Tolvek_scanner.exe",
             "#!/bin/sh\necho \"${GDK_GL-unset} $TOLVEK_MARK\" >> " + log_.string() + "\n");
  fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
  struct Case {
    std::optional<std::string> users;
    std::string ours;
    std::string scanners;
  };
  const Case cases[] = {{std::nullopt, "disable", "unset"}, {"always", "always", "always"}};
  for (const Case& c : cases) {
    if (c.users) {
      setenv("GDK_GL", c.users->c_str(), 1);
    } else {
      unsetenv("GDK_GL");
    }
    setenv("TOLVEK_MARK", "kept", 1);
    platform::set_up_environment();
    ASSERT_NE(std::getenv("GDK_GL"), nullptr);
    EXPECT_EQ(std::string(std::getenv("GDK_GL")), c.ours);
    // Set after: this process's own changes stay its own.
    setenv("TOLVEK_MARK", "later", 1);
    const std::size_t before = launches().size();
    platform::launch_scanner();
    ASSERT_TRUE(eventually([&] { return launches().size() == before + 1; }));
    EXPECT_EQ(launches().back(), c.scanners + " kept");
  }
  unsetenv("GDK_GL");
  unsetenv("TOLVEK_MARK");
}

TEST(HomeDirectory, ComesFromHomeOrElseThePasswordDatabase) {
  const char* saved = std::getenv("HOME");
  const std::optional<std::string> home = saved ? std::optional<std::string>(saved) : std::nullopt;

  setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(platform::home_directory(), fs::path("/somewhere/else"));
  unsetenv("HOME");
  const fs::path fallback = platform::home_directory();
  EXPECT_FALSE(fallback.empty());
  EXPECT_TRUE(fallback.is_absolute()) << fallback;

  if (home) setenv("HOME", home->c_str(), 1);
}

TEST(Clocks, MonotonicAdvancesAndLocalTimeIsTheSystemsTime) {
  const double first = platform::monotonic_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double second = platform::monotonic_seconds();
  EXPECT_GT(second, first);

  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  const auto local = platform::local_time();
  EXPECT_GE(local.utc_seconds, before);
  EXPECT_LE(local.utc_seconds, before + 60);
  // Every zone on Earth lies within UTC-12 and UTC+14.
  EXPECT_GE(local.utc_offset_seconds, -12 * 3600);
  EXPECT_LE(local.utc_offset_seconds, 14 * 3600);
}

}  // namespace
}  // namespace tolvek::testing
