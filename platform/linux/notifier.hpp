#pragma once

#include <sdbus-c++/IConnection.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tray.hpp"

namespace sdbus {
class IProxy;
}

namespace tolvek::platform {

// Desktop notifications through org.freedesktop.Notifications. Every call is
// asynchronous: a missing or hanging notification server must never stall
// the event thread, and a missing one just means no notification.
class Notifier {
 public:
  Notifier(sdbus::IConnection& connection, std::string app_name);
  ~Notifier();

  // A button on the notification: its key and label, and what choosing it
  // does (called on the connection's thread).
  struct Button {
    std::string key;
    std::string label;
    std::function<void()> run;
  };

  // Normal leaves the urgency to the server (normal, as it says); critical
  // notifications pass "do not disturb" and stay until dismissed.
  enum class Urgency { normal, critical };

  // Shows the notification, replacing the one shown. With a button, the
  // server is asked first whether it shows actions; the button is left off
  // where it does not.
  void show(const std::string& title, const std::string& message, const ImagePtr& image,
            Button button = {}, Urgency urgency = Urgency::normal);
  void withdraw();

 private:
  void notify(std::uint64_t generation, const std::string& title, const std::string& message,
              const ImagePtr& image, Button button, Urgency urgency);
  void close(std::uint32_t id);

  std::string app_name_;
  std::unique_ptr<sdbus::IProxy> proxy_;
  sdbus::Slot closed_match_;
  // The server's id of the notification on screen; 0 when none.
  std::uint32_t shown_id_ = 0;
  sdbus::Slot action_match_;
  // The notification whose button is live, kept past NotificationClosed:
  // servers may report the click after closing it.
  std::uint32_t button_id_ = 0;
  Button button_;
  // Counts show() and withdraw(), so a late Notify reply can tell whether
  // its notification has been superseded.
  std::uint64_t generation_ = 0;
};

}  // namespace tolvek::platform
