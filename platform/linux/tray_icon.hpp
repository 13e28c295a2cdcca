#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/dbus_menu.hpp"
#include "platform/linux/event_loop.hpp"
#include "platform/linux/home_bus_name.hpp"
#include "platform/linux/notifier.hpp"
#include "platform/linux/status_notifier_item.hpp"
#include "platform/linux/visible_flag.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// The tray facility over D-Bus. The thread that calls run() is the event
// thread and the only one that touches the bus; the operations that other
// threads may call post a task to it.
class DbusTrayIcon final : public Icon {
 public:
  // `watcher_gone` is called on the event thread whenever the item finds
  // the StatusNotifierWatcher missing (see WatcherRegistration).
  DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name, ImagePtr image,
               MenuBuilder menu, RegistrationPace pace = {}, IconHome home = {},
               std::function<void()> watcher_gone = {});
  ~DbusTrayIcon() override;

  void run(std::function<void(Icon&)> setup) override;
  void stop() override;
  void set_visible(bool visible) override;
  bool visible() const override;
  void sleep(double seconds) override;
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
  void show_notice(std::string kind, std::string message, std::string title) override;
  void withdraw_notice(std::string kind) override;
  void set_label(std::string label, std::string guide) override;

 private:
  void post_notification(std::string message, std::string title,
                         std::optional<NotificationAction> action, Notifier::Urgency urgency);

  // Declaration order is destruction order in reverse: the bus objects go
  // first, the connection last.
  std::unique_ptr<sdbus::IConnection> connection_;
  EventLoop loop_;
  std::unique_ptr<DbusMenu> menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<HomeBusName> home_;

  std::mutex tooltip_mutex_;
  std::string posted_tooltip_;  // the last text handed to the event thread

  VisibleFlag visible_;
};

}  // namespace tolvek::platform
