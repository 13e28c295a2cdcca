#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// Thrown by EventLoop::run when the bus connection is gone.
class BusLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one thread that touches the bus: it polls the connection's fd, those of
// any further connections added to it (one per room's item), and an eventfd
// that other threads use to hand it work. sdbus-c++ 1.2 is not safe for
// calls from a second thread, so nothing else may use these connections.
class EventLoop {
 public:
  explicit EventLoop(sdbus::IConnection& connection);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread. Runs `task` on the loop thread; dropped once the loop is over.
  void post(std::function<void()> task);
  // Any thread. Makes run() return once the tasks posted so far have run.
  void stop();
  // Runs until stop(). Throws BusLost when the connection fails.
  void run();

  // Loop thread only. Runs `task` once, after `delay`, on the loop thread;
  // the timers are deadlines of the loop's own poll(), so no thread waits.
  using TimerId = std::uint64_t;
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> task);
  // Loop thread only. A timer that has run or been cancelled is ignored.
  void cancel_timer(TimerId id);

  // Loop thread only. Serves `connection` too, until removed; a failure of
  // it ends run() as one of the first connection does.
  void add_connection(sdbus::IConnection& connection);
  void remove_connection(sdbus::IConnection& connection);

  // Loop thread only. Calls `ready` on the loop thread whenever `fd` can be
  // read, until unwatched; `ready` reads it.
  void watch_fd(int fd, std::function<void()> ready);
  void unwatch_fd(int fd);

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    Clock::time_point deadline;
    std::function<void()> task;
  };

  bool run_tasks();  // true when stop() was requested
  void run_due_timers();
  int poll_timeout(int bus_timeout) const;

  sdbus::IConnection& connection_;
  std::vector<sdbus::IConnection*> more_connections_;
  std::map<int, std::function<void()>> watched_fds_;
  int wake_fd_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool stop_requested_ = false;
  bool finished_ = false;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
};

}  // namespace tolvek::platform
