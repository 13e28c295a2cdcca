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

#include "platform/linux/files/environment.hpp"
#include "platform/linux/files/open_file.hpp"
#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

// xdg-open hands the file to the desktop's opener and returns; one that runs
// longer is left running after this long.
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

bool open_with_default_program(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  const auto opener = find_opener();
  if (!opener || !file.is_absolute()) return false;
  const std::string target = file.string();
  const std::vector<char*> env = child_environment();
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const long wait_ms = static_cast<long>(wait.count());

  // The opener runs in a grandchild: the child in between waits for it and
  // ends with its status, or with success once `wait` has passed. An opener
  // that keeps running (a browser it started in the foreground) is then no
  // child of ours and never lingers as a zombie in this long-lived process.
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    close_range(3, UINT_MAX, 0);
    const pid_t opener_pid = fork();
    if (opener_pid == 0) {
      // No shell: the path is the opener's one argument, and being absolute
      // it can't be taken for an option.
      char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                            nullptr};
      execve(opener->c_str(), argv, env.data());
      _exit(127);
    }
    if (opener_pid < 0) _exit(127);
    for (long waited = 0; waited < wait_ms; waited += 20) {
      int status = 0;
      const pid_t done = waitpid(opener_pid, &status, WNOHANG);
      if (done == opener_pid) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
      if (done < 0 && errno != EINTR) _exit(126);
      const timespec pause{0, 20'000'000};
      nanosleep(&pause, nullptr);
    }
    _exit(0);
  }
  if (null_fd >= 0) close(null_fd);
  if (child < 0) return false;

  int status = 0;
  pid_t done;
  while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  return done == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool open_with_default_program(const std::filesystem::path& file) {
  return open_with_default_program(file, std::chrono::milliseconds(kOpenerWaitMilliseconds));
}

void show_message(const std::string& text) {
  std::cerr << text << std::endl;
}

void show_information(const std::string& text) {
  std::cout << text << std::flush;
}

}  // namespace tolvek::platform
