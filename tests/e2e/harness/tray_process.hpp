#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvek::testing {

// The built program, started with `args` in `workdir` with exactly the
// environment given (plus the sanitizer options of the test run), output to
// `log`.
class TrayProcess {
 public:
  TrayProcess(const std::filesystem::path& program, const std::filesystem::path& workdir,
              const std::map<std::string, std::string>& env, const std::filesystem::path& log,
              std::vector<std::string> args = {});
  ~TrayProcess();
  TrayProcess(const TrayProcess&) = delete;
  TrayProcess& operator=(const TrayProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once the process has ended within `limit`; std::nullopt
  // if it is still running or was killed by a signal.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool reaped_ = false;
  bool try_reap();
};

}  // namespace tolvek::testing
