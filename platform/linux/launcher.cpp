#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/environment.hpp"
#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kScanner = "Tolvek_scanner.exe";

// Where the scanner may be: the working directory first, then each entry of
// PATH, in order. No shell ever sees the name.
std::vector<std::string> scanner_candidates() {
  std::vector<std::string> candidates{std::string("./") + kScanner};
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + kScanner);
    start = end + 1;
  }
  return candidates;
}

// Runs in the grandchild: only async-signal-safe calls from here on.
[[noreturn]] void exec_scanner(const std::vector<const char*>& paths, char* const* env,
                               int null_fd) {
  if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
  // Nothing of ours beyond the standard streams reaches the scanner.
  close_range(3, UINT_MAX, 0);
  char* const argv[] = {const_cast<char*>(kScanner), nullptr};
  for (const char* path : paths) execve(path, argv, env);
  _exit(127);
}

}  // namespace

void launch_scanner() {
  const std::vector<std::string> candidates = scanner_candidates();
  std::vector<const char*> paths;
  for (const auto& c : candidates) paths.push_back(c.c_str());
  const std::vector<char*> env = child_environment();
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);

  // Double fork: the intermediate child exits at once and is reaped here, so
  // the scanner is adopted by init and never lingers as our zombie; no other
  // child of this process is ever waited for.
  const pid_t child = fork();
  if (child == 0) {
    if (fork() == 0) exec_scanner(paths, env.data(), null_fd);
    _exit(0);
  }
  if (null_fd >= 0) close(null_fd);
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // A failed fork or a missing scanner is silent; the next launch tries again.
}

}  // namespace tolvek::platform
