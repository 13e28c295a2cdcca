#include "platform/linux/tray_icon.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/linux/tray_choice.hpp"
#include "platform/linux/xembed_loader.hpp"

namespace tolvek::platform {

DbusTrayIcon::DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name,
                           ImagePtr image, MenuBuilder menu, RegistrationPace pace)
    : connection_(std::move(connection)), loop_(*connection_) {
  menu_ = std::make_unique<DbusMenu>(
      *connection_, std::move(menu), *this,
      [this](std::function<void()> task) { loop_.post(std::move(task)); });
  item_ = std::make_unique<StatusNotifierItem>(*connection_, loop_, name, std::move(image),
                                               DbusMenu::kPath, pace);
  notifier_ = std::make_unique<Notifier>(*connection_, std::move(name));
}

DbusTrayIcon::~DbusTrayIcon() = default;

void DbusTrayIcon::run(std::function<void(Icon&)> setup) {
  std::exception_ptr setup_failure;
  std::thread monitor([this, &setup, &setup_failure] {
    try {
      setup(*this);
    } catch (...) {
      setup_failure = std::current_exception();
      set_visible(false);
      stop();
    }
  });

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

void DbusTrayIcon::show_notification(std::string message, std::string title) {
  loop_.post([this, message = std::move(message), title = std::move(title)] {
    notifier_->show(title, message, item_->image());
  });
}

void DbusTrayIcon::withdraw_notification() {
  loop_.post([this] { notifier_->withdraw(); });
}

std::unique_ptr<Icon> create_icon(std::string name, ImagePtr image, MenuBuilder menu) {
  std::unique_ptr<sdbus::IConnection> connection;
  try {
    connection = sdbus::createSessionBusConnection();
    // Waits for the bus's greeting, so a dead bus is reported here and not
    // later in the event loop.
    (void)connection->getUniqueName();
  } catch (const sdbus::Error& e) {
    throw std::runtime_error("cannot connect to the D-Bus session bus: " + e.getMessage());
  }

  // Before any event loop runs, this thread is the only user of the
  // connection, so plain blocking calls are fine here.
  auto bus = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
  std::optional<XembedModule> module;
  std::string module_problem;
  bool module_tried = false;
  auto xembed = [&]() -> const XembedModule* {
    if (!module_tried) {
      module_tried = true;
      module = load_xembed_module(module_problem);
    }
    return module ? &*module : nullptr;
  };

  TrayProbes probes;
  probes.watcher = [&] {
    bool owned = false;
    try {
      bus->callMethod("NameHasOwner")
          .onInterface("org.freedesktop.DBus")
          .withArguments(std::string("org.kde.StatusNotifierWatcher"))
          .storeResultsTo(owned);
    } catch (const sdbus::Error&) {
    }
    return owned;
  };
  probes.x_tray = [&] {
    const XembedModule* m = xembed();
    if (!m) return XTray::no_module;
    switch (m->probe()) {
      case XTrayState::no_display:
        return XTray::no_display;
      case XTrayState::no_tray:
        return XTray::no_tray;
      case XTrayState::tray:
        return XTray::present;
    }
    return XTray::no_tray;
  };
  probes.pause = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  probes.module_problem = [&] { return module_problem; };

  if (choose_tray(probes, std::cerr) == TrayBackend::xembed) {
    bus.reset();
    XembedIconArgs args{std::move(connection), std::move(name), std::move(image), std::move(menu)};
    return std::unique_ptr<Icon>(module->create(args));
  }
  return std::make_unique<DbusTrayIcon>(std::move(connection), std::move(name), std::move(image),
                                        std::move(menu));
}

void DbusTrayIcon::show_notification_with_action(std::string message, std::string title,
                                                 NotificationAction action) {
  loop_.post(
      [this, message = std::move(message), title = std::move(title), action = std::move(action)] {
        Notifier::Button button{action.key, action.label, [this, run = action.run] { run(*this); }};
        notifier_->show(title, message, item_->image(), std::move(button));
      });
}

}  // namespace tolvek::platform
