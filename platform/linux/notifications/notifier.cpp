#include "platform/linux/notifications/notifications.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <vector>

#include "platform/linux/images/images.hpp"
#include "platform/markup.hpp"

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

std::map<std::string, sdbus::Variant> hints_for(const ImagePtr& image, Notifier::Urgency urgency) {
  std::map<std::string, sdbus::Variant> hints;
  hints["desktop-entry"] = sdbus::Variant(std::string(kDesktopEntry));
  if (urgency == Notifier::Urgency::critical) hints["urgency"] = sdbus::Variant(std::uint8_t{2});
  if (!image || image->pixmaps.empty()) return hints;
  const RgbaPicture picture = to_rgba(image->pixmaps.back());
  hints["image-data"] = sdbus::Variant(
      ImageData(picture.width, picture.height, picture.width * 4, true, 8, 4, picture.pixels));
  return hints;
}

sdbus::MethodCall notify_call(sdbus::IProxy& proxy, const std::string& app_name,
                              std::uint32_t replaces, const std::string& title,
                              const std::string& message, const std::vector<std::string>& actions,
                              const ImagePtr& image,
                              Notifier::Urgency urgency = Notifier::Urgency::normal) {
  auto call = proxy.createMethodCall(kInterface, "Notify");
  call << app_name << replaces << std::string() << title << message << actions
       << hints_for(image, urgency) << std::int32_t{-1};
  return call;
}

bool offers(const std::vector<std::string>& capabilities, std::string_view capability) {
  return std::find(capabilities.begin(), capabilities.end(), capability) != capabilities.end();
}

// A server that offers markup reads the body as markup: a room named
// "<b>Kid's</b> room" must show as typed, not in bold (or not at all, where
// the markup does not parse).
std::string body_for(const std::vector<std::string>& capabilities, const std::string& message) {
  return offers(capabilities, "body-markup") ? escape_markup(message) : message;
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
        if (id == 0) return;
        if (id == shown_id_) shown_id_ = 0;
        // Dismissed or expired: the notice has been seen and is done.
        std::erase_if(notices_, [id](const auto& entry) { return entry.second.id == id; });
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
        if (id == 0 || id != button_id_ || key != button_.key || !button_.run) return;
        // Once: the button belongs to one notification.
        const auto run = std::move(button_.run);
        button_ = {};
        button_id_ = 0;
        run();
      });
  // A notice raised before any server ran (at sign-in) goes out once one
  // takes the name; notices shown by a server that went are gone with it.
  server_match_ = connection.addMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'",
      [this](sdbus::Message& message) {
        std::string name, old_owner, new_owner;
        try {
          message >> name >> old_owner >> new_owner;
        } catch (const sdbus::Error&) {
          return;
        }
        on_server_changed(!new_owner.empty());
      });
}

Notifier::~Notifier() = default;

void Notifier::show(const std::string& title, const std::string& message, const ImagePtr& image,
                    Button button, Urgency urgency) {
  withdraw();
  const std::uint64_t generation = ++generation_;
  try {
    with_capabilities([this, generation, title, message, image, button = std::move(button),
                       urgency](const Capabilities* capabilities) mutable {
      // No server (the notification is skipped), or withdrawn or replaced
      // meanwhile.
      if (!capabilities || generation != generation_) return;
      // The button is left off where the server shows no actions.
      notify(generation, title, body_for(*capabilities, message), image,
             offers(*capabilities, "actions") ? std::move(button) : Button{}, urgency);
    });
  } catch (const sdbus::Error&) {
    // Could not even be sent; nothing is shown.
  }
}

void Notifier::with_capabilities(std::function<void(const Capabilities*)> then) {
  auto call = proxy_->createMethodCall(kInterface, "GetCapabilities");
  proxy_->callMethod(
      call,
      [then = std::move(then)](sdbus::MethodReply& reply, const sdbus::Error* error) {
        // Nothing is sent from the handler of a failed call: with this
        // binding such a call never leaves, and later ones neither.
        if (error) return then(nullptr);
        Capabilities capabilities;
        try {
          reply >> capabilities;
        } catch (const sdbus::Error&) {
          capabilities.clear();
        }
        then(&capabilities);
      },
      kReplyTimeout);
}

void Notifier::notify(std::uint64_t generation, const std::string& title,
                      const std::string& message, const ImagePtr& image, Button button,
                      Urgency urgency) {
  std::vector<std::string> actions;
  if (button.run) actions = {button.key, button.label};
  try {
    auto call = notify_call(*proxy_, app_name_, 0, title, message, actions, image, urgency);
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
  button_id_ = 0;
  button_ = {};
  if (shown_id_ == 0) return;
  close(shown_id_);
  shown_id_ = 0;
}

void Notifier::show_notice(const std::string& kind, const std::string& title,
                           const std::string& message, const ImagePtr& image) {
  Notice& notice = notices_[kind];
  notice.title = title;
  notice.message = message;
  notice.image = image;
  send_notice(kind, notice);
}

void Notifier::send_notice(const std::string& kind, Notice& notice) {
  const std::uint64_t call_number = ++notice_calls_;
  notice.call = call_number;
  notice.waiting = false;
  try {
    with_capabilities([this, kind, call_number](const Capabilities* capabilities) {
      const auto it = notices_.find(kind);
      // Withdrawn, or shown anew, while the server was answering.
      if (it == notices_.end() || it->second.call != call_number) return;
      Notice& asked = it->second;
      if (!capabilities) {
        asked.waiting = true;  // sent again when a server appears
        return;
      }
      try {
        // Replacing its own earlier notification, never the alert's.
        auto call = notify_call(*proxy_, app_name_, asked.id, asked.title,
                                body_for(*capabilities, asked.message), {}, asked.image);
        proxy_->callMethod(
            call,
            [this, kind, call_number](sdbus::MethodReply& reply, const sdbus::Error* error) {
              std::uint32_t id = 0;
              if (!error) {
                try {
                  reply >> id;
                } catch (const sdbus::Error&) {
                }
              }
              on_notice_answer(kind, call_number, id, error != nullptr || id == 0);
            },
            kReplyTimeout);
      } catch (const sdbus::Error&) {
        asked.waiting = true;
      }
    });
  } catch (const sdbus::Error&) {
    notice.waiting = true;
  }
}

void Notifier::on_notice_answer(const std::string& kind, std::uint64_t call, std::uint32_t id,
                                bool failed) {
  const auto it = notices_.find(kind);
  if (it == notices_.end() || it->second.call != call) {
    // Withdrawn, or shown anew, while the server was answering. A later
    // call that replaces the same notification keeps it.
    if (!failed && (it == notices_.end() || it->second.id != id)) close(id);
    return;
  }
  if (failed) {
    it->second.waiting = true;  // sent again when a server appears
  } else {
    it->second.id = id;
  }
}

void Notifier::on_server_changed(bool present) {
  if (!present) {
    // Its notifications went with it; a notice not yet shown still waits.
    std::erase_if(notices_, [](const auto& entry) { return entry.second.id != 0; });
    shown_id_ = 0;
    return;
  }
  for (auto& [kind, notice] : notices_) {
    if (notice.waiting) send_notice(kind, notice);
  }
}

void Notifier::withdraw_notice(const std::string& kind) {
  const auto it = notices_.find(kind);
  if (it == notices_.end()) return;
  const std::uint32_t id = it->second.id;
  notices_.erase(it);
  close(id);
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
