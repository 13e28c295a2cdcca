#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/item/dbus_menu.hpp"
#include "platform/linux/item/event_loop.hpp"
#include "platform/linux/item/status_notifier_item.hpp"
#include "platform/linux/notifications/notifications.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// The bus objects of one item. Event thread only; a room's item has a
// connection of its own, declared first so that it closes last.
struct ItemParts {
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<DbusMenu> menu;
  std::unique_ptr<StatusNotifierItem> item;
  std::unique_ptr<Notifier> notifier;

  // Gone from the bus: the objects first, the connection last.
  void reset() {
    notifier.reset();
    item.reset();
    menu.reset();
    connection.reset();
  }
};

// What the program does with one item (its image, tooltip, label, menu and
// notifications), from any thread: each call is handed to the event loop.
// The tasks hold the parts, so one that runs after the item went (a room
// removed) finds them empty and does nothing.
class ItemIcon : public Icon {
 public:
  void set_image(ImagePtr image) override;
  void set_tooltip(std::string text) override;
  void set_label(std::string label, std::string guide) override;
  void rebuild_menu() override;
  void refresh_menu_labels() override;
  void show_notification(std::string message, std::string title) override;
  void withdraw_notification() override;
  void show_notification_with_action(std::string message, std::string title,
                                     NotificationAction action) override;
  void show_critical_notification(std::string message, std::string title,
                                  std::optional<NotificationAction> action) override;
  void show_notice(std::string kind, std::string message, std::string title) override;
  void withdraw_notice(std::string kind) override;

 protected:
  // `loop` may still be under construction; it is used only later.
  // Notification buttons are run with `actions_icon`, which outlives the
  // loop's tasks.
  ItemIcon(EventLoop& loop, Icon& actions_icon);

  EventLoop& loop_;
  std::shared_ptr<ItemParts> parts_ = std::make_shared<ItemParts>();

 private:
  void post_notification(std::string message, std::string title,
                         std::optional<NotificationAction> action, Notifier::Urgency urgency);

  Icon& actions_icon_;
  std::mutex tooltip_mutex_;
  std::string posted_tooltip_;  // the last text handed to the event thread
};

}  // namespace tolvek::platform
