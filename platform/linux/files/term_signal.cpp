/*
 * The SIGTERM handler adds one to an eventfd, whose descriptor it finds in a lock-free global, and
 * take() drains that count. The constructor publishes the descriptor before it installs the
 * handler; the destructor restores the default action before it withdraws the descriptor.
 */
#include "platform/linux/files/term_signal.hpp"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace tolvek::platform {

namespace {

std::atomic<int> term_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// errno is put back at the end because write() may change it while the interrupted code is about
// to read it.
void on_term(int) {
  const int saved = errno;
  const int fd = term_fd.load();
  if (fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd, &one, sizeof one);
  } else {
    // The raised signal stays pending until the handler returns, since SIGTERM is blocked while it
    // runs.
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
  }
  errno = saved;
}

}  // namespace

TermSignal::TermSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  term_fd.store(fd_);
  struct sigaction action {};
  action.sa_handler = on_term;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
}

TermSignal::~TermSignal() {
  signal(SIGTERM, SIG_DFL);
  term_fd.store(-1);
  // A SIGTERM that came and was not taken still ends the process.
  if (take()) end_process();
  close(fd_);
}

bool TermSignal::take() {
  std::uint64_t count = 0;
  // With nothing counted the read fails with EAGAIN instead of waiting, which gives false. One
  // read takes the whole count and resets it to zero.
  return read(fd_, &count, sizeof count) == sizeof count && count > 0;
}

void TermSignal::end_process() {
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
  // Blocked in this thread: the process still ends by it.
  std::_Exit(128 + SIGTERM);
}

}  // namespace tolvek::platform
