#include "platform/linux/item/watcher_presence.hpp"

#include "platform/linux/item/watcher_owner.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tolvek::platform {

std::unique_ptr<sdbus::IConnection> connect_session_bus() {
  try {
    auto connection = sdbus::createSessionBusConnection();
    // Waits for the bus's greeting, so a dead bus is reported here and not
    // later in an event loop.
    (void)connection->getUniqueName();
    return connection;
  } catch (const sdbus::Error& e) {
    throw std::runtime_error("cannot connect to the D-Bus session bus: " + e.getMessage());
  }
}

WatcherPresence::WatcherPresence()
    : connection_(connect_session_bus()), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (stop_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  try {
    match_ = watch_watcher_owner(*connection_, [this](const std::string& new_owner) {
      present_ = !new_owner.empty();
      changed_ = true;
    });
    // Asked after the match is in place, so no change falls between.
    auto bus = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bus->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withArguments(std::string(kWatcherService))
        .storeResultsTo(present_);
  } catch (const sdbus::Error& e) {
    close(stop_fd_);
    throw std::runtime_error("cannot watch the D-Bus session bus: " + e.getMessage());
  }
}

WatcherPresence::~WatcherPresence() {
  match_.reset();
  connection_.reset();
  close(stop_fd_);
}

void WatcherPresence::stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(stop_fd_, &one, sizeof one);
}

bool WatcherPresence::wait(std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
  changed_ = false;
  while (true) {
    int timeout = -1;
    short bus_events = 0;
    int bus_fd = -1;
    if (!bus_lost_) {
      try {
        while (connection_->processPendingRequest()) {
        }
        const auto data = connection_->getEventLoopPollData();
        bus_fd = data.fd;
        bus_events = data.events;
        timeout = data.getPollTimeout();
      } catch (const sdbus::Error&) {
        // The backend in use finds out too and ends the program; until then
        // this only keeps time.
        bus_lost_ = true;
        bus_fd = -1;
        timeout = -1;
      }
    }
    if (changed_) return true;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return true;
      const int left_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
      timeout = timeout < 0 ? left_ms : std::min(timeout, left_ms);
    }
    pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {bus_fd, bus_events, 0}};
    if (poll(fds, bus_fd < 0 ? 1 : 2, timeout) < 0 && errno != EINTR) return false;
    if (fds[0].revents & POLLIN) return false;
    // A bus that hangs up with nothing left to read is gone; without this
    // the loop would spin on the hang-up.
    if (bus_fd >= 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      try {
        if (!connection_->processPendingRequest()) bus_lost_ = true;
      } catch (const sdbus::Error&) {
        bus_lost_ = true;
      }
    }
  }
}

}  // namespace tolvek::platform
