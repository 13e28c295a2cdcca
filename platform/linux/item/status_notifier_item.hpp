#pragma once

#include <sdbus-c++/IConnection.h>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/item/event_loop.hpp"
#include "platform/linux/item/watcher_registration.hpp"
#include "platform/linux/item/xfce_tray_size.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IObject;
}

namespace tolvek::platform {

// Who an item is to hosts: `id` stays the same across runs (hosts keep the
// user's choices for an item under it), `title` is what they show, and
// `number` tells the items of one process apart in their bus names.
struct ItemName {
  std::string id;
  std::string title;
  int number = 1;
};

// The icon as org.kde.StatusNotifierItem on /StatusNotifierItem. While shown
// it owns the bus name org.kde.StatusNotifierItem-<pid>-<number> (hosts and
// tools look for it) and keeps its object path registered with the watcher;
// hidden, it is Passive and gives the name up. It can leave its connection
// and join another, keeping what it shows: watchers have no unregister, so
// the only way out of a tray is closing the connection the item was
// registered from. Lives on the event thread.
class StatusNotifierItem {
 public:
  static constexpr const char* kPath = "/StatusNotifierItem";

  // `watcher_gone`: see WatcherRegistration.
  StatusNotifierItem(sdbus::IConnection& connection, EventLoop& loop, ItemName name, ImagePtr image,
                     std::string menu_path, RegistrationPace pace = {},
                     std::function<void()> watcher_gone = {});
  ~StatusNotifierItem();

  // Off the bus it keeps what it is handed and says nothing; the caller
  // closes the connection it leaves, silently, so hosts see the item go at
  // once, as when a program ends.
  void leave_bus();
  void join_bus(sdbus::IConnection& connection);
  bool on_bus() const { return bus_ != nullptr; }

  void set_shown(bool shown);
  void set_image(ImagePtr image);
  void set_tooltip(std::string text);
  // Text beside the icon, on hosts that draw it; empty shows nothing.
  void set_label(std::string label, std::string guide);
  const ImagePtr& image() const { return image_; }
  // Shown, and a watcher has confirmed that it lists the item.
  bool in_tray() const { return shown_ && bus_ && bus_->registration.registered(); }
  // Called on the event thread each time a watcher confirms the item.
  void on_listed(std::function<void()> listed);

 private:
  // What one connection carries of the item.
  struct Bus {
    Bus(sdbus::IConnection& connection, EventLoop& loop, RegistrationPace pace,
        std::function<void()> watcher_gone, std::function<void(int)> host_size);
    sdbus::IConnection& connection;
    std::unique_ptr<sdbus::IObject> object;
    WatcherRegistration registration;
    XfceTraySize xfce_size;
  };

  void register_interface();
  void offer_image();
  void announce(bool shown);
  void emit(const char* signal);

  EventLoop& loop_;
  RegistrationPace pace_;
  std::function<void()> watcher_gone_;
  std::function<void()> listed_;
  std::string id_;
  std::string title_;
  ImagePtr image_;
  // The pixmaps IconPixmap sends: the image's, or for a host that scales the
  // largest one down to its size, nothing larger than that size.
  ImagePtr offered_;
  int host_size_ = 0;
  std::string tooltip_;
  std::string label_;
  std::string label_guide_;
  std::string menu_path_;
  std::string bus_name_;
  bool owns_bus_name_ = false;
  bool shown_ = false;
  std::unique_ptr<Bus> bus_;
};

}  // namespace tolvek::platform
