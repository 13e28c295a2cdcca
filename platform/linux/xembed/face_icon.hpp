#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/notifications/notifications.hpp"
#include "platform/linux/xembed/status_view.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// What one icon in the X tray is on the GTK thread: its status icon and its
// own notification, which no other icon's replaces or withdraws.
struct Face {
  // Menu actions and notification buttons are called with `actions`.
  Face(sdbus::IConnection& connection, const std::string& app_name, std::string title,
       MenuBuilder menu, Icon& actions)
      : view(std::move(title), std::move(menu), actions),
        notifier(connection, app_name),
        actions(actions) {}

  StatusView view;
  Notifier notifier;
  Icon& actions;
};

// What the program's icon and the rooms' icons do alike: the operations any
// thread may call, handed to the GTK thread's face.
class FaceIcon : public Icon {
 public:
  explicit FaceIcon(ImagePtr image) : posted_image_(std::move(image)) {}

  void set_image(ImagePtr image) override;
  void set_tooltip(std::string text) override;
  void rebuild_menu() override;
  void refresh_menu_labels() override;
  void show_notification(std::string message, std::string title) override;
  void withdraw_notification() override;
  void show_notification_with_action(std::string message, std::string title,
                                     NotificationAction action) override;
  void show_critical_notification(std::string message, std::string title,
                                  std::optional<NotificationAction> action) override;

 protected:
  // Any thread. Runs `task` on the GTK thread with this icon's face, unless
  // the icon is gone from the tray by then.
  virtual void with_face(std::function<void(Face&)> task) = 0;

 private:
  void post_notification(std::string message, std::string title,
                         std::optional<NotificationAction> action, Notifier::Urgency urgency);

  // What the monitor last handed over. It hands over the tooltip every
  // cycle, mostly unchanged; only a change is worth waking the GTK thread
  // for. Posting under the lock keeps the tasks in the order compared.
  std::mutex posted_mutex_;
  ImagePtr posted_image_;
  std::string posted_tooltip_;
};

}  // namespace tolvek::platform
