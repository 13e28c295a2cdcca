#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/files/environment.hpp"
#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kScanner = "Tolvek_scanner.exe";

std::string search_path() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Where the scanner may be: the working directory first, then each entry of
// PATH, in order. No shell ever sees the name.
std::vector<std::string> scanner_candidates() {
  std::vector<std::string> candidates{std::string("./") + kScanner};
  const std::string dirs = search_path();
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

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A user without a scanner would otherwise see a tray that never gets
// readings and nothing saying why; one line per run is enough, since the
// search is the same at every launch.
std::atomic<bool> missing_scanner_reported{false};

std::atomic<ScannerFound> last_found{ScannerFound::unknown};

void report_missing_scanner() {
  if (missing_scanner_reported.exchange(true)) return;
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  std::cerr << "Tolvek Tray: no " << kScanner << " in the working directory ("
            << (error ? std::string("unknown") : here.string()) << ") or on PATH (" << search_path()
            << "); it is looked for again at each launch\n";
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
  if (std::none_of(candidates.begin(), candidates.end(), is_executable_file)) {
    last_found = ScannerFound::no;
    report_missing_scanner();
    return;
  }
  last_found = ScannerFound::yes;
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
  // A failed fork is silent; the next launch tries again.
}

ScannerFound scanner_found() {
  return last_found;
}

ScannerPlace scanner_place() {
  // A copy run from its own folder (scripts/run lays out the program, its
  // icons and a scanner side by side) has that folder to offer; an
  // installed one, started in its icon folder, has only the search path.
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (error) return {};
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error || !fs::equivalent(here, program.parent_path(), error) || error) return {};
  return {here, true};
}

}  // namespace tolvek::platform
