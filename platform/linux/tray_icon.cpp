#include "platform/linux/tray_icon.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <exception>
#include <thread>

#include "platform/linux/watcher_presence.hpp"
#include "platform/monitor_thread.hpp"

namespace tolvek::platform {

// A room's own item, as the monitor holds it. Its parts are made and
// dropped on the event thread; everything else it passes to the program's
// icon, whose loop serves it.
class DbusTrayIcon::Room final : public ItemIcon {
 public:
  Room(DbusTrayIcon& owner, RoomIdentity room, ImagePtr image, MenuBuilder menu)
      : ItemIcon(owner.loop_, owner), owner_(owner) {
    int number = 0;
    {
      std::lock_guard lock(owner.room_mutex_);
      // The program's item is number 1.
      number = 2 + owner.rooms_made_++;
    }
    // Connecting may fail (no bus); that is the monitor's to report.
    parts_->connection = connect_session_bus();
    owner.loop_.post([&owner, parts = parts_, room = std::move(room), image = std::move(image),
                      menu = std::move(menu), number]() mutable {
      sdbus::IConnection& connection = *parts->connection;
      parts->menu = std::make_unique<DbusMenu>(
          connection, std::move(menu), owner,
          [&owner](std::function<void()> task) { owner.loop_.post(std::move(task)); });
      parts->item = std::make_unique<StatusNotifierItem>(
          connection, owner.loop_, ItemName{room.id, room.title, number}, std::move(image),
          DbusMenu::kPath, owner.pace_);
      parts->notifier = std::make_unique<Notifier>(connection, owner.name_);
      owner.loop_.add_connection(connection);
      owner.rooms_.push_back(parts);
      owner.show_items();
    });
  }

  ~Room() override {
    // Gone from the tray at once: the watcher drops an item whose
    // connection closes. Once the loop is over, nothing else touches the
    // parts, and they go with the last task holding them.
    loop_.post([&owner = owner_, parts = parts_] {
      if (parts->item) parts->item->set_shown(false);
      if (parts->connection) owner.loop_.remove_connection(*parts->connection);
      parts->reset();
      std::erase(owner.rooms_, parts);
      owner.show_items();
    });
  }

  void run(std::function<void(Icon&)> setup) override { owner_.run(std::move(setup)); }
  void stop() override { owner_.stop(); }
  void set_visible(bool visible) override { owner_.set_visible(visible); }
  bool visible() const override { return owner_.visible(); }
  void sleep(double seconds) override { owner_.sleep(seconds); }

 private:
  DbusTrayIcon& owner_;
};

DbusTrayIcon::DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name,
                           ImagePtr image, MenuBuilder menu, RegistrationPace pace, IconHome home,
                           std::function<void()> watcher_gone)
    : ItemIcon(loop_, *this),
      connection_(std::move(connection)),
      loop_(*connection_),
      name_(name),
      pace_(pace) {
  parts_->menu = std::make_unique<DbusMenu>(
      *connection_, std::move(menu), *this,
      [this](std::function<void()> task) { loop_.post(std::move(task)); });
  parts_->item = std::make_unique<StatusNotifierItem>(*connection_, loop_, ItemName{name, name, 1},
                                                      std::move(image), DbusMenu::kPath, pace,
                                                      std::move(watcher_gone));
  parts_->notifier = std::make_unique<Notifier>(*connection_, std::move(name));
  if (!home.hash.empty() && home.another_start) {
    home_ = std::make_unique<HomeBusName>(
        *connection_, home.hash,
        [this, another_start = std::move(home.another_start)] {
          if (!visible_.get()) return false;
          const bool in_tray = parts_->item->in_tray() ||
                               std::any_of(rooms_.begin(), rooms_.end(), [](const auto& r) {
                                 return r->item && r->item->in_tray();
                               });
          another_start(*this, in_tray ? IconPlace::panel_tray : IconPlace::no_tray);
          return true;
        },
        [this, another_copy = std::move(home.another_copy)] {
          if (another_copy) another_copy(*this);
        });
  }
}

DbusTrayIcon::~DbusTrayIcon() {
  home_.reset();
  // Rooms' items still here (their tasks never ran) go before the
  // connection their loop served.
  for (auto& room : rooms_) room->reset();
  rooms_.clear();
  parts_->reset();
}

std::unique_ptr<Icon> DbusTrayIcon::add_room_icon(RoomIdentity room, ImagePtr image,
                                                  MenuBuilder menu) {
  return std::make_unique<Room>(*this, std::move(room), std::move(image), std::move(menu));
}

void DbusTrayIcon::show_items() {
  const bool shown = visible_.get();
  parts_->item->set_shown(shown && rooms_.empty());
  for (auto& room : rooms_) room->item->set_shown(shown);
}

void DbusTrayIcon::run(std::function<void(Icon&)> setup) {
  MonitorThread monitor(*this, std::move(setup));

  std::exception_ptr loop_failure;
  try {
    loop_.run();
  } catch (...) {
    loop_failure = std::current_exception();
  }
  // The monitor ends once it finds the icon hidden; make sure it does.
  set_visible(false);
  const std::exception_ptr setup_failure = monitor.finish(loop_failure);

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
  loop_.post([this] { show_items(); });
}

bool DbusTrayIcon::visible() const {
  return visible_.get();
}

void DbusTrayIcon::sleep(double seconds) {
  visible_.sleep(seconds);
}

}  // namespace tolvek::platform
