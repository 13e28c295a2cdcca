/*
 * Starts a child process with posix_spawn and follows it until it is reaped. The destructor,
 * running() and wait_exit() all go through try_reap(), which collects the exit status at most once
 * and keeps it in status_. After that reaped_ bars further waits and signals, since the system may
 * give the pid to another process.
 */
#include "tests/e2e/harness/tray_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvek::testing {

TrayProcess::TrayProcess(const std::filesystem::path& program, const std::filesystem::path& workdir,
                         const std::map<std::string, std::string>& env,
                         const std::filesystem::path& log, std::vector<std::string> args) {
  std::map<std::string, std::string> full = env;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
    // emplace leaves an existing key alone, so a value in `env` wins over the inherited one.
    if (const char* value = std::getenv(name)) full.emplace(name, value);
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : full) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers reach into `entries`, which must not change before the spawn.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string path = program.string();
  std::vector<char*> argv = {path.data()};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Actions run in order: stdout is already the log here, so stderr shares its file offset.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const int error = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + path);
}

TrayProcess::~TrayProcess() {
  if (!reaped_ && !try_reap()) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool TrayProcess::try_reap() {
  if (reaped_) return true;
  int status = 0;
  const pid_t got = waitpid(pid_, &status, WNOHANG);
  // With WNOHANG, 0 means the child has not ended yet.
  if (got != pid_) return false;
  reaped_ = true;
  // Death by signal leaves status_ empty although reaped_ is set.
  if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  return true;
}

bool TrayProcess::running() {
  return !try_reap();
}

std::optional<int> TrayProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!try_reap() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

}  // namespace tolvek::testing
