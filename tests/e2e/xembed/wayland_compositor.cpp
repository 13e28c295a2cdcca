// A headless Wayland compositor, apart from the X harness: the XEmbed tray
// stand-in program links the X harness alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/xembed/x_harness.hpp"

namespace tolvek::testing {

// Returns only once the socket file exists, polled for up to 20 seconds, so a caller can connect
// straight away.
WaylandCompositor::WaylandCompositor() {
  char dir[] = "/tmp/tolvek-wayland-XXXXXX";  // mkdtemp makes it 0700, as Wayland wants
  if (!mkdtemp(dir)) throw std::runtime_error("cannot make a runtime folder");
  runtime_dir_ = dir;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"/usr/bin/weston", "--no-config",
                                   "--backend=headless-backend.so", "--socket=" + socket_,
                                   "--idle-time=0"};
  // These pointers lead into the strings of args, so args must not grow or change until
  // posix_spawn has returned. The null at the end is how the child finds the end of its list.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // This is the child's whole environment: nothing is inherited, so a DISPLAY or WAYLAND_DISPLAY
  // of the test run cannot reach weston. XDG_RUNTIME_DIR decides where the socket is created.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_dir_, "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int error = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start weston (scripts/install-deps.sh)");
  // The socket appears once it takes clients.
  const auto socket = std::filesystem::path(runtime_dir_) / socket_;
  if (!eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(20))) {
    throw std::runtime_error("weston did not start");
  }
}

WaylandCompositor::~WaylandCompositor() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the child before its folder is deleted, so weston is no longer using the files there.
    // A signal that interrupts the wait only restarts it.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  // The error_code form reports failure without throwing a filesystem error, which must not escape
  // a destructor.
  std::filesystem::remove_all(runtime_dir_, ignored);
}

}  // namespace tolvek::testing
