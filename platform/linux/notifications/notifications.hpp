#pragma once

#include <sdbus-c++/IConnection.h>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

  // A notice of `kind`: a notification of its own beside the alert, which
  // replaces only the notice of that kind and is withdrawn only by
  // withdraw_notice. One that no server has taken yet (none running, as at
  // sign-in) is sent again when a server appears.
  void show_notice(const std::string& kind, const std::string& title, const std::string& message,
                   const ImagePtr& image);
  void withdraw_notice(const std::string& kind);

 private:
  struct Notice {
    std::string title;
    std::string message;
    ImagePtr image;
    std::uint32_t id = 0;    // the server's, once it has shown the notice
    std::uint64_t call = 0;  // the Notify call whose answer counts
    bool waiting = false;    // no server has taken it yet
  };

  using Capabilities = std::vector<std::string>;
  // Asks the server what it offers and then calls `then` on the connection's
  // thread with the answer, or with null where none came (no server running,
  // or it did not answer in time). Throws sdbus::Error where the question
  // can't be sent.
  void with_capabilities(std::function<void(const Capabilities*)> then);
  void notify(std::uint64_t generation, const std::string& title, const std::string& message,
              const ImagePtr& image, Button button, Urgency urgency);
  void send_notice(const std::string& kind, Notice& notice);
  void on_notice_answer(const std::string& kind, std::uint64_t call, std::uint32_t id, bool failed);
  void on_server_changed(bool present);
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

  std::map<std::string, Notice> notices_;
  std::uint64_t notice_calls_ = 0;
  sdbus::Slot server_match_;
};

}  // namespace tolvek::platform
