/*
 * Serves D-Bus connections, watched descriptors, timers and posted tasks from a single poll() loop
 * on one thread. post() and stop() change state under the mutex and then write to an eventfd,
 * which wakes the poll. Each turn of run() takes tasks first, then due timers, then pending bus
 * requests, and only then sleeps, no longer than the nearest deadline allows. Timers, connections
 * and watched descriptors have no lock, so they belong to the loop thread.
 */
#include "platform/linux/item/event_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace tolvek::platform {

namespace {

// A bus fd that keeps reporting a hang-up while sd-bus finds nothing to do
// would make the loop spin; after this many turns the bus counts as gone.
constexpr int kMaxIdleHangups = 100;

}  // namespace

EventLoop::EventLoop(sdbus::IConnection& connection)
    : connection_(connection), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::~EventLoop() {
  // Tasks left over may own bus objects whose timers are cancelled here.
  tasks_.clear();
  close(wake_fd_);
}

void EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    tasks_.push_back(std::move(task));
  }
  const std::uint64_t one = 1;
  // A full counter (never in practice) still leaves the fd readable.
  [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
}

void EventLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
}

// Swaps the queue out so that tasks run without the mutex and may call post() or stop()
// themselves. finished_ is set under the same lock as the second swap, so no task can slip in
// between and be left behind.
bool EventLoop::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
  batch.clear();
  {
    std::lock_guard lock(mutex_);
    if (!stop_requested_) return false;
    // Tasks posted before stop() (hiding the icon, say) still run; later ones
    // are dropped.
    batch.swap(tasks_);
    finished_ = true;
  }
  for (auto& task : batch) task();
  return true;
}

EventLoop::TimerId EventLoop::start_timer(std::chrono::milliseconds delay,
                                          std::function<void()> task) {
  // Ids count up and are not reused, so a stale id cannot cancel a newer timer.
  const TimerId id = next_timer_++;
  timers_.emplace(id, Timer{Clock::now() + delay, std::move(task)});
  return id;
}

void EventLoop::cancel_timer(TimerId id) {
  timers_.erase(id);
}

void EventLoop::add_connection(sdbus::IConnection& connection) {
  more_connections_.push_back(&connection);
}

void EventLoop::remove_connection(sdbus::IConnection& connection) {
  std::erase(more_connections_, &connection);
}

void EventLoop::watch_fd(int fd, std::function<void()> ready) {
  watched_fds_[fd] = std::move(ready);
}

void EventLoop::unwatch_fd(int fd) {
  watched_fds_.erase(fd);
}

void EventLoop::run_due_timers() {
  const auto now = Clock::now();
  std::vector<TimerId> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.deadline <= now) due.push_back(id);
  }
  // A task may cancel or start timers; those it starts wait for the next turn.
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    // Moved out and erased before the call, so a task that cancels its own id does not destroy the
    // function it is running in.
    auto task = std::move(it->second.task);
    timers_.erase(it);
    task();
  }
}

int EventLoop::poll_timeout(int bus_timeout) const {
  if (timers_.empty()) return bus_timeout;
  auto deadline = Clock::time_point::max();
  for (const auto& [id, timer] : timers_) deadline = std::min(deadline, timer.deadline);
  // Rounded up: 0.4 ms cut down to 0 would make poll() return at once, over and over, until the
  // deadline passed. An overdue timer gives a negative value, clamped to 0 below.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  const int ms =
      static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
  // A negative bus timeout means no limit: with a timer due in 250 ms, -1 gives 250 and 100 gives
  // 100.
  return bus_timeout < 0 ? ms : std::min(ms, bus_timeout);
}

void EventLoop::run() {
  // Runs on a return and on an exception alike, so post() drops tasks after BusLost too.
  struct Finish {
    EventLoop& loop;
    ~Finish() {
      std::lock_guard lock(loop.mutex_);
      loop.finished_ = true;
      loop.tasks_.clear();
      loop.more_connections_.clear();
      loop.watched_fds_.clear();
    }
  } finish{*this};

  try {
    int idle_hangups = 0;
    std::vector<pollfd> fds;
    while (true) {
      if (run_tasks()) return;
      run_due_timers();
      bool worked = false;
      int timeout = -1;
      fds.clear();
      fds.push_back({wake_fd_, POLLIN, 0});
      // Drains the connection before asking for its poll data, because messages already read into
      // its queue would not make the fd readable again.
      auto serve = [&](sdbus::IConnection& connection) {
        while (connection.processPendingRequest()) worked = true;
        const auto data = connection.getEventLoopPollData();
        const int bus_timeout = data.getPollTimeout();
        if (bus_timeout >= 0) timeout = timeout < 0 ? bus_timeout : std::min(timeout, bus_timeout);
        fds.push_back({data.fd, data.events, 0});
      };
      serve(connection_);
      // Only tasks add or remove connections, and they ran above.
      for (sdbus::IConnection* connection : more_connections_) serve(*connection);
      // Slot 0 is the eventfd, slots 1 to buses - 1 are connections, and watched descriptors
      // follow; with one added connection, buses is 3.
      const std::size_t buses = fds.size();
      for (const auto& [fd, ready] : watched_fds_) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), poll_timeout(timeout)) < 0 && errno != EINTR) {
        throw BusLost(std::string("poll failed: ") + std::strerror(errno));
      }
      // Reading resets the counter, so several posts cost one wake-up; left unread, it would keep
      // poll() from sleeping.
      if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto got = read(wake_fd_, &count, sizeof count);
      }
      std::vector<int> readable;
      for (std::size_t i = buses; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) readable.push_back(fds[i].fd);
      }
      // A callback may unwatch any of them.
      for (int fd : readable) {
        auto it = watched_fds_.find(fd);
        if (it == watched_fds_.end()) continue;
        // A copy, since the callback may unwatch its own fd and so destroy the map's entry.
        auto ready = it->second;
        ready();
      }
      const bool hangup = std::any_of(fds.begin() + 1, fds.begin() + buses, [](const pollfd& fd) {
        return fd.revents & (POLLHUP | POLLERR | POLLNVAL);
      });
      // Any turn that did bus work or saw no hang-up starts the count again; the 101st idle one in
      // a row throws.
      idle_hangups = hangup && !worked ? idle_hangups + 1 : 0;
      if (idle_hangups > kMaxIdleHangups) throw BusLost("the bus connection hung up");
    }
  } catch (const sdbus::Error& e) {
    throw BusLost("lost the D-Bus session bus: " + e.getMessage());
  }
}

}  // namespace tolvek::platform
