#include "platform/linux/notifier.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <map>
#include <vector>

#include "platform/linux/image.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that has not answered by then is not going to.
constexpr std::chrono::seconds kReplyTimeout{10};

using ImageData = sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                                std::int32_t, std::vector<std::uint8_t>>;

std::map<std::string, sdbus::Variant> hints_for(const ImagePtr& image) {
  std::map<std::string, sdbus::Variant> hints;
  if (!image || image->pixmaps.empty()) return hints;
  const RgbaPicture picture = to_rgba(image->pixmaps.back());
  hints["image-data"] = sdbus::Variant(
      ImageData(picture.width, picture.height, picture.width * 4, true, 8, 4, picture.pixels));
  return hints;
}

}  // namespace

Notifier::Notifier(sdbus::IConnection& connection, std::string app_name)
    : app_name_(std::move(app_name)), proxy_(sdbus::createProxy(connection, kService, kPath)) {
  closed_match_ = connection.addMatch(
      "type='signal',interface='org.freedesktop.Notifications',member='NotificationClosed',"
      "path='/org/freedesktop/Notifications'",
      [this](sdbus::Message& message) {
        std::uint32_t id = 0, reason = 0;
        try {
          message >> id >> reason;
        } catch (const sdbus::Error&) {
          return;
        }
        if (id != 0 && id == shown_id_) shown_id_ = 0;
      });
}

Notifier::~Notifier() = default;

void Notifier::show(const std::string& title, const std::string& message, const ImagePtr& image) {
  withdraw();
  const std::uint64_t generation = ++generation_;
  try {
    auto call = proxy_->createMethodCall(kInterface, "Notify");
    call << app_name_ << std::uint32_t{0} << std::string() << title << message
         << std::vector<std::string>{} << hints_for(image) << std::int32_t{-1};
    proxy_->callMethod(
        call,
        [this, generation](sdbus::MethodReply& reply, const sdbus::Error* error) {
          if (error) return;  // no server: the notification is skipped
          std::uint32_t id = 0;
          try {
            reply >> id;
          } catch (const sdbus::Error&) {
            return;
          }
          if (generation == generation_) {
            shown_id_ = id;
          } else {
            // Withdrawn or replaced while the server was still answering.
            close(id);
          }
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    // Could not even be sent; nothing is shown.
  }
}

void Notifier::withdraw() {
  ++generation_;
  if (shown_id_ == 0) return;
  close(shown_id_);
  shown_id_ = 0;
}

void Notifier::close(std::uint32_t id) {
  if (id == 0) return;
  try {
    auto call = proxy_->createMethodCall(kInterface, "CloseNotification");
    call << id;
    proxy_->callMethod(
        call, [](sdbus::MethodReply&, const sdbus::Error*) {}, kReplyTimeout);
  } catch (const sdbus::Error&) {
  }
}

}  // namespace tolvek::platform
