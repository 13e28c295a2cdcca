#pragma once

#include <sdbus-c++/IConnection.h>
#include <cstdint>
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

  void show(const std::string& title, const std::string& message, const ImagePtr& image);
  void withdraw();

 private:
  void close(std::uint32_t id);

  std::string app_name_;
  std::unique_ptr<sdbus::IProxy> proxy_;
  sdbus::Slot closed_match_;
  // The server's id of the notification on screen; 0 when none.
  std::uint32_t shown_id_ = 0;
  // Counts show() and withdraw(), so a late Notify reply can tell whether
  // its notification has been superseded.
  std::uint64_t generation_ = 0;
};

}  // namespace tolvek::platform
