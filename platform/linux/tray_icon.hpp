#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/event_loop.hpp"
#include "platform/linux/home_bus_name.hpp"
#include "platform/linux/item_icon.hpp"
#include "platform/linux/visible_flag.hpp"
#include "platform/linux/watcher_registration.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// The tray facility over D-Bus. The thread that calls run() is the event
// thread and the only one that touches the bus; the operations that other
// threads may call post a task to it. Rooms' items, each on a connection of
// its own, are served by the same loop.
class DbusTrayIcon final : public ItemIcon {
 public:
  // `watcher_gone` is called on the event thread whenever the item finds
  // the StatusNotifierWatcher missing (see WatcherRegistration); rooms'
  // items never call it.
  DbusTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name, ImagePtr image,
               MenuBuilder menu, RegistrationPace pace = {}, IconHome home = {},
               std::function<void()> watcher_gone = {});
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
  // program's item only while there is no room.
  void show_items();

  // Declaration order is destruction order in reverse: the bus objects go
  // first, the connection last.
  std::unique_ptr<sdbus::IConnection> connection_;
  EventLoop loop_;
  std::string name_;
  RegistrationPace pace_;
  std::unique_ptr<HomeBusName> home_;
  // The rooms' parts, in the order they came. Event thread only.
  std::vector<std::shared_ptr<ItemParts>> rooms_;
  int rooms_made_ = 0;  // numbers the rooms' bus names; any thread, under room_mutex_
  std::mutex room_mutex_;

  VisibleFlag visible_;
};

}  // namespace tolvek::platform
