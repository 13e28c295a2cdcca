#include "platform/linux/tray_icon.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <exception>
#include <thread>

#include "platform/linux/setup_thread.hpp"

namespace tolvek::platform {

DbusTrayIcon::DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name,
                           ImagePtr image, MenuBuilder menu, RegistrationPace pace, IconHome home,
                           std::function<void()> watcher_gone)
    : connection_(std::move(connection)), loop_(*connection_) {
  menu_ = std::make_unique<DbusMenu>(
      *connection_, std::move(menu), *this,
      [this](std::function<void()> task) { loop_.post(std::move(task)); });
  item_ = std::make_unique<StatusNotifierItem>(*connection_, loop_, name, std::move(image),
                                               DbusMenu::kPath, pace, std::move(watcher_gone));
  notifier_ = std::make_unique<Notifier>(*connection_, std::move(name));
  if (!home.hash.empty() && home.another_start) {
    home_ = std::make_unique<HomeBusName>(
        *connection_, home.hash, [this, another_start = std::move(home.another_start)] {
          if (!visible_.get()) return false;
          another_start(*this, item_->in_tray() ? IconPlace::panel_tray : IconPlace::no_tray);
          return true;
        });
  }
}

DbusTrayIcon::~DbusTrayIcon() = default;

void DbusTrayIcon::run(std::function<void(Icon&)> setup) {
  std::exception_ptr setup_failure;
  std::thread monitor = start_setup(*this, setup, setup_failure);

  std::exception_ptr loop_failure;
  try {
    loop_.run();
  } catch (...) {
    loop_failure = std::current_exception();
  }
  // The monitor ends once it finds the icon hidden; make sure it does.
  set_visible(false);
  monitor.join();

  if (loop_failure) std::rethrow_exception(loop_failure);
  if (setup_failure) std::rethrow_exception(setup_failure);
}

void DbusTrayIcon::stop() {
  loop_.stop();
}

void DbusTrayIcon::set_visible(bool visible) {
  visible_.set(visible);
  // The task applies whatever the flag holds when it runs, so quick changes
  // settle on the last one.
  loop_.post([this] { item_->set_shown(visible_.get()); });
}

bool DbusTrayIcon::visible() const {
  return visible_.get();
}

void DbusTrayIcon::sleep(double seconds) {
  visible_.sleep(seconds);
}

void DbusTrayIcon::set_image(ImagePtr image) {
  loop_.post([this, image = std::move(image)]() mutable { item_->set_image(std::move(image)); });
}

void DbusTrayIcon::set_tooltip(std::string text) {
  // The monitor hands over the tooltip every cycle, mostly unchanged; only a
  // new text is worth waking the event thread for. Posting under the lock
  // keeps the tasks in the order of the texts compared.
  std::lock_guard lock(tooltip_mutex_);
  if (text == posted_tooltip_) return;
  posted_tooltip_ = text;
  loop_.post([this, text = std::move(text)]() mutable { item_->set_tooltip(std::move(text)); });
}

void DbusTrayIcon::rebuild_menu() {
  loop_.post([this] { menu_->rebuild(); });
}

void DbusTrayIcon::refresh_menu_labels() {
  loop_.post([this] { menu_->refresh_labels(); });
}

void DbusTrayIcon::show_notification(std::string message, std::string title) {
  post_notification(std::move(message), std::move(title), std::nullopt, Notifier::Urgency::normal);
}

void DbusTrayIcon::withdraw_notification() {
  loop_.post([this] { notifier_->withdraw(); });
}

void DbusTrayIcon::show_notification_with_action(std::string message, std::string title,
                                                 NotificationAction action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::normal);
}

void DbusTrayIcon::show_critical_notification(std::string message, std::string title,
                                              std::optional<NotificationAction> action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::critical);
}

void DbusTrayIcon::post_notification(std::string message, std::string title,
                                     std::optional<NotificationAction> action,
                                     Notifier::Urgency urgency) {
  loop_.post([this, message = std::move(message), title = std::move(title),
              action = std::move(action), urgency] {
    Notifier::Button button;
    if (action) button = {action->key, action->label, [this, run = action->run] { run(*this); }};
    notifier_->show(title, message, item_->image(), std::move(button), urgency);
  });
}

void DbusTrayIcon::set_label(std::string label, std::string guide) {
  loop_.post([this, label = std::move(label), guide = std::move(guide)]() mutable {
    item_->set_label(std::move(label), std::move(guide));
  });
}

void DbusTrayIcon::show_notice(std::string kind, std::string message, std::string title) {
  loop_.post(
      [this, kind = std::move(kind), message = std::move(message), title = std::move(title)] {
        notifier_->show_notice(kind, title, message, item_->image());
      });
}

void DbusTrayIcon::withdraw_notice(std::string kind) {
  loop_.post([this, kind = std::move(kind)] { notifier_->withdraw_notice(kind); });
}

}  // namespace tolvek::platform
