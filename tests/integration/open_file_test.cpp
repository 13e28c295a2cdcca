// Opening a file with the user's default program: xdg-open from an absolute
// PATH entry, given the path as its one argument, with no shell between.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/files/files.hpp"
#include "platform/system.hpp"
#include "tests/e2e/harness/bus_harness.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

class OpenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::create_directories(work_ / "rel");
    previous_dir_ = fs::current_path();
    fs::current_path(work_);
    if (const char* path = std::getenv("PATH")) previous_path_ = path;
  }
  void TearDown() override {
    fs::current_path(previous_dir_);
    if (previous_path_) setenv("PATH", previous_path_->c_str(), 1);
  }

  // An opener that notes its arguments, its stdin and whether descriptor 50
  // of ours leaked into it, then exits with `status`.
  void write_opener(const fs::path& dir, int status) {
    write_file(dir / "xdg-open",
               "#!/bin/sh\nPATH=/usr/bin:/bin\n"
               "leak=no; [ -e /proc/$$/fd/50 ] && leak=yes\n"
               "echo \"$# [$1] $(readlink /proc/$$/fd/0) $leak\" >> " +
                   log_.string() + "\nexit " + std::to_string(status) + "\n");
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  }

  TempDir root_;
  fs::path bin_ = root_.path() / "bin";
  fs::path work_ = root_.path() / "work";
  fs::path log_ = root_.path() / "opened.log";
  // A name a shell would take apart.
  fs::path file_ = root_.path() / "my $(touch x) settings; a.ini";
  fs::path previous_dir_;
  std::optional<std::string> previous_path_;
};

TEST_F(OpenFile, GivesTheAbsolutePathToXdgOpenAlone) {
  setenv("PATH", ("rel:" + bin_.string()).c_str(), 1);
  write_opener(bin_, 0);
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_EQ(dup2(fd, 50), 50);
  close(fd);
  EXPECT_TRUE(platform::open_with_default_program(file_));
  close(50);
  EXPECT_EQ(read_file(log_), "1 [" + file_.string() + "] /dev/null no\n");
  EXPECT_FALSE(fs::exists(work_ / "x"));
}

TEST_F(OpenFile, FailsWhenTheOpenerFailsOrIsOnlyInARelativeDirectory) {
  setenv("PATH", ("rel:" + bin_.string()).c_str(), 1);
  write_opener(bin_, 3);
  EXPECT_FALSE(platform::open_with_default_program(file_));
  EXPECT_EQ(read_file(log_), "1 [" + file_.string() + "] /dev/null no\n");

  fs::remove(bin_ / "xdg-open");
  write_opener(work_ / "rel", 0);
  EXPECT_FALSE(platform::open_with_default_program(file_));
  // A relative path is refused before anything runs.
  write_opener(bin_, 0);
  EXPECT_FALSE(platform::open_with_default_program("relative.ini"));
  EXPECT_EQ(read_file(log_), "1 [" + file_.string() + "] /dev/null no\n");
}

// An opener that stays (a browser started in the foreground) is left
// running, but not as a child of this long-lived process, where it would
// remain a zombie once it ends.
TEST_F(OpenFile, LeavesAnOpenerThatKeepsRunningToOthers) {
  setenv("PATH", bin_.string().c_str(), 1);
  const fs::path pid_file = root_.path() / "opener.pid";
  write_file(bin_ / "xdg-open",
             "#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > " + pid_file.string() + "\nexec sleep 30\n");
  fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);

  EXPECT_TRUE(platform::open_with_default_program(file_, std::chrono::milliseconds(300)));
  // On a loaded machine the opener may start after the wait.
  pid_t opener = 0;
  for (int tries = 0; tries < 500 && opener <= 0; ++tries) {
    std::ifstream(pid_file) >> opener;
    if (opener <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(opener, 0);
  std::ifstream status("/proc/" + std::to_string(opener) + "/status");
  std::string line;
  pid_t parent = -1;
  while (std::getline(status, line)) {
    if (line.rfind("PPid:", 0) == 0) parent = std::stoi(line.substr(5));
  }
  kill(opener, SIGKILL);
  EXPECT_NE(parent, getpid());
  EXPECT_NE(parent, -1);
}

}  // namespace
}  // namespace tolvek::testing
