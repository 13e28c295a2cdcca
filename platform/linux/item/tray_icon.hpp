#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sdbus-c++/TypeTraits.h>

#include "platform/linux/files/files.hpp"
#include "platform/linux/item/event_loop.hpp"
#include "platform/linux/item/item_icon.hpp"
#include "platform/linux/item/visible_flag.hpp"
#include "platform/linux/item/watcher_registration.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// Opens a further connection to the bus the icon is on.
using ConnectBus = std::function<std::unique_ptr<sdbus::IConnection>()>;

// The tray facility over D-Bus. The thread that calls run() is the event
// thread and the only one that touches the bus; the operations that other
// threads may call post a task to it. Rooms' items, each on a connection of
// its own, are served by the same loop.
//
// Watchers have no unregister: an item leaves a tray only with the
// connection it registered from. So, given `connect`, the program's item
// sits on a connection of its own too, apart from `connection` (the loop's,
// which also carries the notifications and the home's name); that one is
// closed once every room's item is listed, and a fresh one brings the item
// back when the last room goes. Without `connect` (or when connecting fails)
// the item stays on `connection` and only stands back (Passive) while rooms
// are shown, and rooms connect to the session bus of the environment.
class DbusTrayIcon final : public ItemIcon {
 public:
  // `watcher_gone` is called on the event thread whenever the item finds
  // the StatusNotifierWatcher missing (see WatcherRegistration), and while
  // rooms stand in for the item, whenever the watcher leaves the bus; rooms'
  // items never call it.
  DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name, ImagePtr image,
               MenuBuilder menu, RegistrationPace pace = {}, IconHome home = {},
               std::function<void()> watcher_gone = {}, ConnectBus connect = {});
  ~DbusTrayIcon() override;

  void run(std::function<void(Icon&)> setup) override;
  void stop() override;
  void set_visible(bool visible) override;
  bool visible() const override;
  void sleep(double seconds) override;
  // One more StatusNotifierItem, on a new connection, registered after the
  // rooms before it. The menu's actions are run with this icon.
  std::unique_ptr<Icon> add_room_icon(RoomIdentity room, ImagePtr image, MenuBuilder menu) override;

 private:
  class Room;

  // Event thread: shows the rooms' items while the icon is visible, and the
  // program's item only while there is no room; takes the program's item
  // off the bus once every room's item is listed.
  void show_items();
  // Event thread: the program's item and its menu on `connection` (null: on
  // the loop's connection).
  void bring_back_own_item(std::unique_ptr<sdbus::IConnection> connection);
  void close_own_item();
  void cancel_stand_back();
  // Event thread: runs `leave`, which closes an item's connection, once the
  // items before it have gone, a gap apart.
  void depart(std::function<void()> leave);
  void leave_next();
  // Event thread: while rooms are shown, SIGTERM makes every item leave in
  // turn before the process ends by it, as hosts take one at a time best.
  void follow_term_signal(bool rooms);
  void end_items();
  std::unique_ptr<sdbus::IConnection> connect_own();

  // Declaration order is destruction order in reverse: the bus objects go
  // first, the connection last.
  std::unique_ptr<sdbus::IConnection> connection_;
  EventLoop loop_;
  std::string name_;
  RegistrationPace pace_;
  ConnectBus connect_;
  MenuBuilder menu_builder_;
  std::function<void()> watcher_gone_;
  // While the program's item is off the bus: the watcher's comings and goings.
  sdbus::Slot watcher_watch_;
  // Rooms not yet listed after this timer: the program's item stands back.
  EventLoop::TimerId stand_back_timer_ = 0;
  bool stand_back_due_ = false;
  bool own_leaving_ = false;
  std::deque<std::function<void()>> departures_;
  EventLoop::TimerId departure_timer_ = 0;
  std::unique_ptr<TermSignal> term_signal_;
  bool ending_ = false;  // SIGTERM came: the items are leaving
  std::unique_ptr<HomeBusName> home_;
  // The rooms' parts, in the order they came. Event thread only.
  std::vector<std::shared_ptr<ItemParts>> rooms_;
  int rooms_made_ = 0;   // numbers the rooms' bus names; any thread, under room_mutex_
  int rooms_alive_ = 0;  // rooms made and not yet freed; under room_mutex_
  std::mutex room_mutex_;

  VisibleFlag visible_;
};

}  // namespace tolvek::platform
