#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/home_bus_name.hpp"
#include "platform/linux/notifier.hpp"
#include "platform/linux/visible_flag.hpp"
#include "platform/linux/xembed/bus_source.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// The tray facility as a GTK status icon docked in an XEmbed system tray.
// The thread that calls run() runs the GTK main loop and is the only one
// that touches GTK or the bus; the operations other threads may call post a
// task to it.
class XembedTrayIcon final : public Icon {
 public:
  XembedTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name, ImagePtr image,
                 MenuBuilder menu, IconHome home = {});
  ~XembedTrayIcon() override;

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

 private:
  void post(std::function<void()> task);
  void post_notification(std::string message, std::string title,
                         std::optional<NotificationAction> action, Notifier::Urgency urgency);
  // Where the user finds the icon now: docked in a tray or not.
  IconPlace place() const;
  static gboolean run_tasks(gpointer self);
  void create_status_icon();
  void show_image();
  void popup(guint button, guint32 time);
  void drop_menu();

  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<BusSource> bus_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<HomeBusName> home_;
  std::string title_;
  MenuBuilder menu_builder_;
  ImagePtr image_;
  std::string tooltip_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  int size_ = 0;
  std::exception_ptr loop_failure_;

  VisibleFlag visible_;

  // What the monitor last handed over. It hands over the tooltip every
  // cycle, mostly unchanged; only a change is worth waking the GTK thread
  // for. Posting under the lock keeps the tasks in the order compared.
  std::mutex posted_mutex_;
  ImagePtr posted_image_;
  std::string posted_tooltip_;

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint tasks_source_ = 0;
  bool stop_requested_ = false;
  bool finished_ = false;
};

}  // namespace tolvek::platform
