#include "platform/linux/item/watcher_registration.hpp"

#include "platform/linux/item/watcher_owner.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <string_view>

namespace tolvek::platform {

namespace {

constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr std::chrono::seconds kReplyTimeout{10};

bool means_no_watcher(const sdbus::Error& error) {
  return error.getName() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
         error.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

}  // namespace

bool names_our_item(std::string_view entry, const std::vector<std::string>& names,
                    std::string_view object_path) {
  for (const std::string& name : names) {
    if (name.empty() || !entry.starts_with(name)) continue;
    if (entry.size() == name.size()) return true;
    std::string_view path = entry.substr(name.size());
    // Some hosts put an '@' between name and path.
    if (path.starts_with('@')) path.remove_prefix(1);
    if (path == object_path) return true;
  }
  return false;
}

WatcherRegistration::WatcherRegistration(sdbus::IConnection& connection, EventLoop& loop,
                                         std::string object_path, RegistrationPace pace,
                                         std::function<void()> watcher_gone)
    : loop_(loop),
      object_path_(std::move(object_path)),
      pace_(pace),
      watcher_gone_(std::move(watcher_gone)),
      watcher_(sdbus::createProxy(connection, kWatcherService, kWatcherPath)) {
  owner_match_ = watch_watcher_owner(connection, [this](const std::string& new_owner) {
    if (new_owner.empty()) {
      watcher_missing();
    } else if (active_) {
      // A (re)started watcher knows nothing of us.
      start_over();
    }
  });
  signal_match_ = connection.addMatch(
      "type='signal',sender='org.kde.StatusNotifierWatcher',"
      "interface='org.kde.StatusNotifierWatcher',path='/StatusNotifierWatcher'",
      [this](sdbus::Message& message) { on_watcher_signal(message); });
}

WatcherRegistration::~WatcherRegistration() {
  cancel_wait();
}

void WatcherRegistration::start(std::vector<std::string> our_names) {
  our_names_ = std::move(our_names);
  active_ = true;
  start_over();
}

void WatcherRegistration::stop() {
  active_ = false;
  registered_ = false;
  ++generation_;
  cancel_wait();
}

void WatcherRegistration::start_over() {
  ++generation_;
  registered_ = false;
  next_wait_ = pace_.first_wait;
  send_registration();
}

void WatcherRegistration::send_registration() {
  const std::uint64_t generation = generation_;
  try {
    auto call = watcher_->createMethodCall(kWatcherInterface, "RegisterStatusNotifierItem");
    // The path, not our well-known name: the watcher then takes our unique
    // name, and a host that watches a well-known name for its owner can race
    // its own first reading of the item and drop it.
    call << object_path_;
    watcher_->callMethod(
        call,
        [this, generation](sdbus::MethodReply&, const sdbus::Error* error) {
          if (generation != generation_ || !error) return;
          // No watcher yet: its NameOwnerChanged brings us back.
          if (means_no_watcher(*error)) watcher_missing();
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    // Not even sent; the wait below tries again.
  }
  wait_then_check(next_wait_);
  next_wait_ = std::min(next_wait_ * 2, pace_.longest_wait);
}

void WatcherRegistration::wait_then_check(std::chrono::milliseconds delay) {
  cancel_wait();
  const std::uint64_t generation = generation_;
  timer_ = loop_.start_timer(delay, [this, generation] {
    timer_ = 0;
    if (generation == generation_) check_listing();
  });
}

void WatcherRegistration::cancel_wait() {
  if (timer_ != 0) loop_.cancel_timer(timer_);
  timer_ = 0;
}

void WatcherRegistration::check_listing() {
  const std::uint64_t generation = generation_;
  try {
    auto call = watcher_->createMethodCall("org.freedesktop.DBus.Properties", "Get");
    call << std::string(kWatcherInterface) << std::string("RegisteredStatusNotifierItems");
    watcher_->callMethod(
        call,
        [this, generation](sdbus::MethodReply& reply, const sdbus::Error* error) {
          if (generation != generation_) return;
          if (error && means_no_watcher(*error)) {
            watcher_missing();
            return;
          }
          std::vector<std::string> items;
          if (!error) {
            try {
              sdbus::Variant value;
              reply >> value;
              items = value.get<std::vector<std::string>>();
            } catch (const sdbus::Error&) {
              // A list we can't read lists nobody.
            }
          }
          if (std::any_of(items.begin(), items.end(),
                          [this](const std::string& entry) { return is_us(entry); })) {
            confirmed();
          } else {
            send_registration();
          }
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    send_registration();
  }
}

void WatcherRegistration::confirmed() {
  // Pending replies of this round change nothing any more.
  ++generation_;
  cancel_wait();
  registered_ = true;
  if (on_confirmed_) on_confirmed_();
}

void WatcherRegistration::watcher_missing() {
  ++generation_;
  registered_ = false;
  cancel_wait();
  if (watcher_gone_) watcher_gone_();
}

void WatcherRegistration::on_watcher_signal(sdbus::Message& message) {
  if (!active_) return;
  std::string entry;
  try {
    message >> entry;
  } catch (const sdbus::Error&) {
    return;
  }
  if (!is_us(entry)) return;
  const std::string member = message.getMemberName();
  if (member == "StatusNotifierItemRegistered") {
    confirmed();
  } else if (member == "StatusNotifierItemUnregistered") {
    // Dropped: look again after a pause (the watcher may list us under
    // another form still), and register again if not. The pause keeps
    // growing, so a watcher that drops us over and over costs little.
    ++generation_;
    registered_ = false;
    wait_then_check(next_wait_);
  }
}

bool WatcherRegistration::is_us(const std::string& entry) const {
  return names_our_item(entry, our_names_, object_path_);
}

}  // namespace tolvek::platform
