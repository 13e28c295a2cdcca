#include "platform/linux/item/tray_icon.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <exception>
#include <thread>

#include "platform/linux/item/watcher_owner.hpp"
#include "platform/linux/item/watcher_presence.hpp"
#include "platform/monitor_thread.hpp"
#include "platform/room_icon.hpp"

namespace tolvek::platform {

namespace {

// Items leave the tray one at a time, this far apart. A host re-reads every
// item it lists when one leaves, and one that falls over (XFCE's tray) when
// another item's connection is already closed while it re-reads it.
constexpr std::chrono::milliseconds kDepartureGap{500};

}  // namespace

// A room's own item, as the monitor holds it. Its parts are made and
// dropped on the event thread; everything else it passes to the program's
// icon, whose loop serves it.
class DbusTrayIcon::Room final : public RoomOf<DbusTrayIcon, ItemIcon> {
 public:
  Room(DbusTrayIcon& owner, RoomIdentity room, ImagePtr image, MenuBuilder menu)
      : RoomOf(owner, owner.loop_, owner) {
    int number = 0;
    {
      std::lock_guard lock(owner.room_mutex_);
      // The program's item is number 1.
      number = 2 + owner.rooms_made_++;
    }
    // Connecting may fail (no bus); that is the monitor's to report.
    parts_->connection = owner.connect_ ? owner.connect_() : connect_session_bus();
    {
      std::lock_guard lock(owner.room_mutex_);
      ++owner.rooms_alive_;
    }
    owner.loop_.post([&owner, parts = parts_, room = std::move(room), image = std::move(image),
                      menu = std::move(menu), number]() mutable {
      sdbus::IConnection& connection = *parts->connection;
      parts->menu = std::make_unique<DbusMenu>(
          connection, std::move(menu), owner,
          [&owner](std::function<void()> task) { owner.loop_.post(std::move(task)); });
      parts->item = std::make_unique<StatusNotifierItem>(
          connection, owner.loop_, ItemName{room.id, room.title, number}, std::move(image),
          DbusMenu::kPath, owner.pace_);
      // Once every room is listed, the program's item can go.
      parts->item->on_listed([&owner] { owner.loop_.post([&owner] { owner.show_items(); }); });
      parts->notifier = std::make_unique<Notifier>(connection, owner.name_);
      owner.loop_.add_connection(connection);
      owner.rooms_.push_back(parts);
      owner.follow_term_signal(true);
      owner.show_items();
    });
  }

  ~Room() override {
    // The last room brings the program's item back, on a connection made
    // here rather than on the event thread, which never waits.
    bool last = false;
    {
      std::lock_guard lock(program_.room_mutex_);
      last = --program_.rooms_alive_ == 0;
    }
    auto own = std::make_shared<std::unique_ptr<sdbus::IConnection>>();
    if (last) *own = program_.connect_own();
    // Gone from the tray with its connection: the watcher drops an item
    // whose connection closes. Once the loop is over, nothing else touches
    // the parts, and they go with the last task holding them.
    loop_.post([&owner = program_, parts = parts_, own] {
      std::erase(owner.rooms_, parts);
      owner.follow_term_signal(!owner.rooms_.empty());
      // The program's item first, so that the tray is never left empty.
      if (owner.rooms_.empty() && !owner.ending_ && !owner.parts_->item->on_bus()) {
        owner.bring_back_own_item(std::move(*own));
      }
      owner.show_items();
      owner.depart([&owner, parts] {
        if (parts->item) parts->item->leave_bus();
        if (parts->connection) owner.loop_.remove_connection(*parts->connection);
        parts->reset();
      });
    });
  }
};

DbusTrayIcon::DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name,
                           ImagePtr image, MenuBuilder menu, RegistrationPace pace, IconHome home,
                           std::function<void()> watcher_gone, ConnectBus connect)
    : ItemIcon(loop_, *this),
      connection_(std::move(connection)),
      loop_(*connection_),
      name_(name),
      pace_(pace),
      connect_(std::move(connect)),
      menu_builder_(std::move(menu)),
      watcher_gone_(std::move(watcher_gone)) {
  parts_->connection = connect_own();
  sdbus::IConnection& item_bus = parts_->connection ? *parts_->connection : *connection_;
  parts_->menu = std::make_unique<DbusMenu>(
      item_bus, menu_builder_, *this,
      [this](std::function<void()> task) { loop_.post(std::move(task)); });
  parts_->item =
      std::make_unique<StatusNotifierItem>(item_bus, loop_, ItemName{name, name, 1},
                                           std::move(image), DbusMenu::kPath, pace, watcher_gone_);
  parts_->notifier = std::make_unique<Notifier>(*connection_, std::move(name));
  // Not running yet, so no other thread touches the loop.
  if (parts_->connection) loop_.add_connection(*parts_->connection);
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
  if (term_signal_) loop_.unwatch_fd(term_signal_->fd());
  term_signal_.reset();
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

std::unique_ptr<sdbus::IConnection> DbusTrayIcon::connect_own() {
  if (!connect_) return nullptr;
  try {
    return connect_();
  } catch (const std::exception&) {
    // The loop's connection serves instead; the item then only stands back
    // while rooms are shown.
    return nullptr;
  }
}

void DbusTrayIcon::show_items() {
  if (ending_) return;
  const bool shown = visible_.get();
  for (auto& room : rooms_) room->item->set_shown(shown);
  if (rooms_.empty() || !parts_->connection) {
    cancel_stand_back();
    parts_->item->set_shown(shown && rooms_.empty());
    return;
  }
  // Rooms stand in for the program's item, which goes silently once they
  // are all listed: a NewStatus a few milliseconds before its connection
  // ends can make a host fall over while it reads the item again. Only when
  // listing takes long does it stand back in the meantime.
  const bool listed = std::all_of(rooms_.begin(), rooms_.end(),
                                  [](const auto& room) { return room->item->in_tray(); });
  if (listed) {
    cancel_stand_back();
    if (!own_leaving_) {
      own_leaving_ = true;
      depart([this] {
        own_leaving_ = false;
        // Unless the rooms went meanwhile.
        if (!rooms_.empty() && !ending_ && parts_->connection) close_own_item();
      });
    }
  } else if (!shown || stand_back_due_) {
    parts_->item->set_shown(false);
  } else if (stand_back_timer_ == 0) {
    stand_back_timer_ = loop_.start_timer(pace_.first_wait, [this] {
      stand_back_timer_ = 0;
      stand_back_due_ = true;
      show_items();
    });
  }
}

void DbusTrayIcon::depart(std::function<void()> leave) {
  departures_.push_back(std::move(leave));
  if (departure_timer_ == 0) leave_next();
}

void DbusTrayIcon::leave_next() {
  departure_timer_ = 0;
  if (departures_.empty()) return;
  auto leave = std::move(departures_.front());
  departures_.pop_front();
  leave();
  // The next one only once hosts have had time to take this one in.
  departure_timer_ = loop_.start_timer(kDepartureGap, [this] { leave_next(); });
}

void DbusTrayIcon::follow_term_signal(bool rooms) {
  if (ending_ || rooms == (term_signal_ != nullptr)) return;
  if (!rooms) {
    loop_.unwatch_fd(term_signal_->fd());
    term_signal_.reset();
    return;
  }
  try {
    term_signal_ = std::make_unique<TermSignal>();
  } catch (const std::exception&) {
    return;  // SIGTERM keeps ending the process at once
  }
  loop_.watch_fd(term_signal_->fd(), [this] {
    if (term_signal_->take()) loop_.post([this] { end_items(); });
  });
}

void DbusTrayIcon::end_items() {
  if (ending_) return;
  ending_ = true;
  cancel_stand_back();
  for (auto& room : rooms_) {
    depart([this, parts = room] {
      if (parts->item) parts->item->leave_bus();
      if (parts->connection) loop_.remove_connection(*parts->connection);
      parts->reset();
    });
  }
  if (parts_->connection) depart([this] { close_own_item(); });
  depart([] { TermSignal::end_process(); });
}

void DbusTrayIcon::cancel_stand_back() {
  if (stand_back_timer_ != 0) loop_.cancel_timer(stand_back_timer_);
  stand_back_timer_ = 0;
  stand_back_due_ = false;
}

void DbusTrayIcon::close_own_item() {
  // While it is off the bus, the watcher's leaving is still told.
  if (watcher_gone_) {
    watcher_watch_ = watch_watcher_owner(*connection_, [this](const std::string& new_owner) {
      if (new_owner.empty()) watcher_gone_();
    });
  }
  parts_->menu.reset();
  parts_->item->leave_bus();
  loop_.remove_connection(*parts_->connection);
  parts_->connection.reset();
}

void DbusTrayIcon::bring_back_own_item(std::unique_ptr<sdbus::IConnection> connection) {
  watcher_watch_ = {};
  parts_->connection = std::move(connection);
  sdbus::IConnection& item_bus = parts_->connection ? *parts_->connection : *connection_;
  if (parts_->connection) loop_.add_connection(*parts_->connection);
  parts_->menu = std::make_unique<DbusMenu>(
      item_bus, menu_builder_, *this,
      [this](std::function<void()> task) { loop_.post(std::move(task)); });
  parts_->item->join_bus(item_bus);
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
