#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/environment.hpp"
#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

// xdg-open hands the file to the desktop's opener and returns; one that hangs
// is left running after this long.
constexpr int kOpenerWaitMilliseconds = 10'000;

// The first executable "xdg-open" in an absolute directory of PATH; relative
// entries would make the working directory decide what runs.
std::optional<std::string> find_opener() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate = dir + "/xdg-open";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool open_with_default_program(const std::filesystem::path& file) {
  const auto opener = find_opener();
  if (!opener || !file.is_absolute()) return false;
  const std::string target = file.string();
  const std::vector<char*> env = child_environment();
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

  // No shell: the path is the opener's one argument, and being absolute it
  // can't be taken for an option.
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    close_range(3, UINT_MAX, 0);
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                          nullptr};
    execve(opener->c_str(), argv, env.data());
    _exit(127);
  }
  if (null_fd >= 0) close(null_fd);
  if (child < 0) return false;

  for (int waited = 0; waited < kOpenerWaitMilliseconds; waited += 20) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  // Still busy, most likely with the program it started: taken as opened, and
  // left to end on its own (unreaped until this process ends).
  return true;
}

void show_message(const std::string& text) {
  std::cerr << text << std::endl;
}

}  // namespace tolvek::platform
