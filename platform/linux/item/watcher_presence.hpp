#pragma once

#include <sdbus-c++/IConnection.h>
#include <chrono>
#include <memory>
#include <optional>

namespace tolvek::platform {

// Whether a StatusNotifierWatcher is on the session bus, followed through
// its NameOwnerChanged on a connection of its own, so that the thread that
// follows the trays needs no backend's event loop and costs nothing while
// nothing changes. One thread at a time uses it; stop() may come from any.
class WatcherPresence {
 public:
  // Throws std::runtime_error when the bus cannot be reached.
  WatcherPresence();
  ~WatcherPresence();
  WatcherPresence(const WatcherPresence&) = delete;
  WatcherPresence& operator=(const WatcherPresence&) = delete;

  // As last seen by wait() (or at construction).
  bool present() const { return present_; }
  // Waits for `limit` (forever: std::nullopt) or until the watcher comes or
  // goes. False once stop() was called.
  bool wait(std::optional<std::chrono::milliseconds> limit);
  // Any thread. Makes every wait() return false from now on.
  void stop();

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  sdbus::Slot match_;
  int stop_fd_ = -1;
  bool present_ = false;
  bool changed_ = false;
  bool bus_lost_ = false;  // then only stop() and time end a wait
};

// A fresh connection to the session bus, checked alive. Throws
// std::runtime_error saying so when there is none.
std::unique_ptr<sdbus::IConnection> connect_session_bus();

}  // namespace tolvek::platform
