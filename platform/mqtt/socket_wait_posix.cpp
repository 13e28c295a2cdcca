/*
 * Blocks in poll on an eventfd and, when given, a socket, so wake() can end the wait from another
 * thread. The eventfd's counter holds a wake that comes before the wait.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/mqtt/socket_wait.hpp"

namespace tolvek::platform {

SocketWait::SocketWait() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  wake_ = fd;
}

SocketWait::~SocketWait() {
  close(static_cast<int>(wake_));
}

void SocketWait::wake() {
  const std::uint64_t one = 1;
  // A full counter already wakes the waiter.
  [[maybe_unused]] const auto written = write(static_cast<int>(wake_), &one, sizeof one);
}

bool SocketWait::wait(int socket, bool write, int timeout_ms) {
  pollfd fds[2] = {{static_cast<int>(wake_), POLLIN, 0},
                   {socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0}};
  const int count = poll(fds, socket >= 0 ? 2 : 1, timeout_ms);
  // A timeout and a failed poll, an interrupting signal included, both count as not ready.
  if (count <= 0) return false;
  if (fds[0].revents != 0) {
    // Reading resets the counter; otherwise the next poll would return at once.
    std::uint64_t value = 0;
    [[maybe_unused]] const auto read_bytes = read(static_cast<int>(wake_), &value, sizeof value);
  }
  return socket >= 0 && fds[1].revents != 0;
}

}  // namespace tolvek::platform
