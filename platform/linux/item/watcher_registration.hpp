#pragma once

#include <sdbus-c++/IConnection.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/item/event_loop.hpp"

namespace sdbus {
class IProxy;
}

namespace tolvek::platform {

// How long to wait for the watcher to confirm a registration before making
// it again; each new attempt waits twice as long, up to `longest_wait`.
struct RegistrationPace {
  std::chrono::milliseconds first_wait{2000};
  std::chrono::milliseconds longest_wait{60000};
};

// Keeps an item registered with the StatusNotifierWatcher. A call that
// succeeds is not enough: a host may still drop the item while it first reads
// it, and then nothing shows. So every registration must be confirmed, by the
// watcher's StatusNotifierItemRegistered for us or by our entry in its
// RegisteredStatusNotifierItems, and is made again, less and less often,
// until it is. A watcher that (re)appears starts it all over. Lives on the
// event thread; its timers run in the event loop.
//
// `watcher_gone` is called (on the event thread) whenever the watcher is
// found missing, registered or not: its owner left the bus, or a call found
// no owner. Then only a watcher's return brings the item back, and someone
// else may look for another tray meanwhile.
class WatcherRegistration {
 public:
  WatcherRegistration(sdbus::IConnection& connection, EventLoop& loop, std::string object_path,
                      RegistrationPace pace, std::function<void()> watcher_gone = {});
  ~WatcherRegistration();
  WatcherRegistration(const WatcherRegistration&) = delete;
  WatcherRegistration& operator=(const WatcherRegistration&) = delete;

  // Registers the object path; `our_names` are the bus names the watcher may
  // list us under (it takes the sender's unique name for a path).
  void start(std::vector<std::string> our_names);
  // Cancels any pending attempt; the item is hidden.
  void stop();
  // The watcher has confirmed the registration and not dropped it since.
  bool registered() const { return registered_; }
  // Called on the event thread each time the watcher confirms it.
  void on_confirmed(std::function<void()> confirmed) { on_confirmed_ = std::move(confirmed); }

 private:
  void start_over();
  void send_registration();
  void check_listing();
  void wait_then_check(std::chrono::milliseconds delay);
  void cancel_wait();
  void confirmed();
  void watcher_missing();
  void on_watcher_signal(sdbus::Message& message);
  bool is_us(const std::string& entry) const;

  EventLoop& loop_;
  std::string object_path_;
  RegistrationPace pace_;
  std::function<void()> watcher_gone_;
  std::function<void()> on_confirmed_;
  std::vector<std::string> our_names_;
  bool active_ = false;
  bool registered_ = false;
  std::chrono::milliseconds next_wait_{};
  // Replies and timers of an earlier round carry an older generation and
  // are ignored.
  std::uint64_t generation_ = 0;
  EventLoop::TimerId timer_ = 0;
  std::unique_ptr<sdbus::IProxy> watcher_;
  sdbus::Slot owner_match_;
  sdbus::Slot signal_match_;
};

// Whether a watcher's entry names our item: one of `names`, alone or
// followed by `object_path` (directly or after an '@'), the forms hosts list
// items in.
bool names_our_item(std::string_view entry, const std::vector<std::string>& names,
                    std::string_view object_path);

}  // namespace tolvek::platform
