#include "platform/linux/switching/tray_follower.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/linux/switching/tray_choice.hpp"
#include "platform/linux/switching/x_tray_probe.hpp"

namespace tolvek::platform {

namespace {

// The follower's connection, there only during a run. stop() may come from
// any thread, also while a run opens it.
class FollowerBus {
 public:
  explicit FollowerBus(std::unique_ptr<WatcherPresence> first) : presence_(std::move(first)) {}

  // Null once stopped, or when the bus can't be reached (the item's own
  // connection then fails too and ends the program).
  WatcherPresence* open() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return nullptr;
      if (presence_) {
        // Made a while ago: take in what changed since.
        presence_->wait(std::chrono::milliseconds::zero());
        return presence_.get();
      }
    }
    std::unique_ptr<WatcherPresence> fresh;
    try {
      fresh = std::make_unique<WatcherPresence>();
    } catch (const std::runtime_error&) {
      // Said by the item's own connection, which loses the same bus and
      // ends the program with one line.
      return nullptr;
    }
    std::lock_guard lock(mutex_);
    if (stopped_) return nullptr;
    presence_ = std::move(fresh);
    return presence_.get();
  }

  void close() {
    std::unique_ptr<WatcherPresence> closing;
    std::lock_guard lock(mutex_);
    closing = std::move(presence_);
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (presence_) presence_->stop();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<WatcherPresence> presence_;
  bool stopped_ = false;
};

}  // namespace

SwitchingIcon::Follower tray_follower(std::unique_ptr<WatcherPresence> first,
                                      std::function<bool()> xembed_loads) {
  auto bus = std::make_shared<FollowerBus>(std::move(first));
  SwitchingIcon::Follower follower;
  follower.run = [bus, xembed_loads = std::move(xembed_loads)](
                     TrayBackend current, const std::function<void(TrayBackend)>& move_to) {
    WatcherPresence* presence = bus->open();
    if (!presence) return;
    TrayProbes probes;
    probes.watcher = [presence] { return presence->present(); };
    probes.x_tray = probe_x_tray;
    probes.wait = [presence](std::optional<std::chrono::milliseconds> limit) {
      return presence->wait(limit);
    };
    follow_trays(current, probes, [&](TrayBackend backend) {
      if (backend == TrayBackend::xembed && !xembed_loads()) return false;
      move_to(backend);
      return true;
    });
    bus->close();
  };
  follower.stop = [bus] { bus->stop(); };
  return follower;
}

}  // namespace tolvek::platform
