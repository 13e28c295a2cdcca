/*
 * Sends one desktop notification at a time over D-Bus and runs a callback when its button is
 * chosen. A request first withdraws the previous notification, then, if it has a button, asks the
 * server for its capabilities, and finally sends Notify, whose reply brings the id needed to close
 * it later. A generation number captured by each pending reply is compared with the current one,
 * so that an overtaken request is dropped or its notification closed. Two signal subscriptions
 * keep the stored ids and the button in step with what the user does.
 */
#include "platform/linux/notifier.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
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
// The installed desktop entry (tolvek-tray.desktop), by which GNOME and KDE
// show the program's name and icon and list it in their notification
// settings.
constexpr const char* kDesktopEntry = "tolvek-tray";

using ImageData = sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                                std::int32_t, std::vector<std::uint8_t>>;

// Without an image, or with one that has no pixmaps, the picture hint is left out and the
// notification is still sent.
std::map<std::string, sdbus::Variant> hints_for(const ImagePtr& image, Notifier::Urgency urgency) {
  std::map<std::string, sdbus::Variant> hints;
  hints["desktop-entry"] = sdbus::Variant(std::string(kDesktopEntry));
  // The urgency hint must travel as a byte, hence the explicit type; 2 is critical.
  if (urgency == Notifier::Urgency::critical) hints["urgency"] = sdbus::Variant(std::uint8_t{2});
  if (!image || image->pixmaps.empty()) return hints;
  const RgbaPicture picture = to_rgba(image->pixmaps.back());
  // The order is width, height, bytes per row, alpha flag, bits per sample, channels, pixels. Rows
  // are unpadded RGBA, so a picture 48 wide has rows of 48 * 4 = 192 bytes.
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
        // Forgetting the id keeps a later withdraw() from closing a notification that is already
        // gone. Signals about other programs' notifications carry other ids and change nothing.
        if (id != 0 && id == shown_id_) shown_id_ = 0;
      });
  // Only the server's own signals: another client must not press our buttons.
  action_match_ = connection.addMatch(
      "type='signal',sender='org.freedesktop.Notifications',"
      "interface='org.freedesktop.Notifications',member='ActionInvoked',"
      "path='/org/freedesktop/Notifications'",
      [this](sdbus::Message& message) {
        std::uint32_t id = 0;
        std::string key;
        try {
          message >> id >> key;
        } catch (const sdbus::Error&) {
          return;
        }
        // Compares with button_id_, not shown_id_, which the close signal may already have reset
        // to 0.
        if (id == 0 || id != button_id_ || key != button_.key || !button_.run) return;
        // Once: the button belongs to one notification.
        const auto run = std::move(button_.run);
        button_ = {};
        button_id_ = 0;
        run();
      });
}

Notifier::~Notifier() = default;

void Notifier::show(const std::string& title, const std::string& message, const ImagePtr& image,
                    Button button, Urgency urgency) {
  withdraw();
  // withdraw() has already advanced the counter, so a first show() goes from 0 to 2. If withdraw()
  // then makes it 3, replies still carrying 2 are recognised as late.
  const std::uint64_t generation = ++generation_;
  if (!button.run) {
    notify(generation, title, message, image, {}, urgency);
    return;
  }
  try {
    auto call = proxy_->createMethodCall(kInterface, "GetCapabilities");
    proxy_->callMethod(
        call,
        [this, generation, title, message, image, button = std::move(button), urgency](
            sdbus::MethodReply& reply, const sdbus::Error* error) mutable {
          if (generation != generation_) return;  // withdrawn or replaced meanwhile
          std::vector<std::string> capabilities;
          if (!error) {
            try {
              reply >> capabilities;
            } catch (const sdbus::Error&) {
            }
          }
          // A failed or unreadable reply leaves the list empty, so the notification appears
          // without its button.
          const bool actions =
              std::find(capabilities.begin(), capabilities.end(), "actions") != capabilities.end();
          notify(generation, title, message, image, actions ? std::move(button) : Button{},
                 urgency);
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    // Could not even be sent; nothing is shown.
  }
}

void Notifier::notify(std::uint64_t generation, const std::string& title,
                      const std::string& message, const ImagePtr& image, Button button,
                      Urgency urgency) {
  std::vector<std::string> actions;
  // Actions are a flat list of alternating keys and labels, so one button takes two entries.
  if (button.run) actions = {button.key, button.label};
  try {
    auto call = proxy_->createMethodCall(kInterface, "Notify");
    // The argument types form the D-Bus signature, so they must stay exact. The 0 asks for a new
    // notification rather than replacing one by id, and -1 leaves the expiry time to the server.
    call << app_name_ << std::uint32_t{0} << std::string() << title << message << actions
         << hints_for(image, urgency) << std::int32_t{-1};
    proxy_->callMethod(
        call,
        [this, generation, button = std::move(button)](sdbus::MethodReply& reply,
                                                       const sdbus::Error* error) mutable {
          if (error) return;  // no server: the notification is skipped
          std::uint32_t id = 0;
          try {
            reply >> id;
          } catch (const sdbus::Error&) {
            return;
          }
          if (generation == generation_) {
            shown_id_ = id;
            if (button.run) {
              button_id_ = id;
              button_ = std::move(button);
            }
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
  // Cleared even when nothing is on screen, since a closed notification's button can still be
  // live.
  button_id_ = 0;
  button_ = {};
  if (shown_id_ == 0) return;
  close(shown_id_);
  shown_id_ = 0;
}

void Notifier::close(std::uint32_t id) {
  if (id == 0) return;
  try {
    auto call = proxy_->createMethodCall(kInterface, "CloseNotification");
    call << id;
    // The empty handler makes the call asynchronous; an error reply, such as for an id already
    // closed, is ignored.
    proxy_->callMethod(
        call, [](sdbus::MethodReply&, const sdbus::Error*) {}, kReplyTimeout);
  } catch (const sdbus::Error&) {
  }
}

}  // namespace tolvek::platform
