#pragma once

#include <sdbus-c++/IConnection.h>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tray.hpp"

namespace sdbus {
class IObject;
class IProxy;
}  // namespace sdbus

namespace tolvek::platform {

// The icon as org.kde.StatusNotifierItem on /StatusNotifierItem. While shown
// it owns the bus name org.kde.StatusNotifierItem-<pid>-1 and is registered
// with the watcher (again whenever a watcher appears); hidden, it is Passive
// and gives the name up, which makes the watcher drop it. Lives on the event
// thread.
class StatusNotifierItem {
 public:
  static constexpr const char* kPath = "/StatusNotifierItem";

  StatusNotifierItem(sdbus::IConnection& connection, std::string title, ImagePtr image,
                     std::string menu_path);
  ~StatusNotifierItem();

  void set_shown(bool shown);
  void set_image(ImagePtr image);
  void set_tooltip(std::string text);
  // Text beside the icon, on hosts that draw it; empty shows nothing.
  void set_label(std::string label, std::string guide);
  const ImagePtr& image() const { return image_; }

 private:
  void register_interface();
  void register_with_watcher();

  sdbus::IConnection& connection_;
  std::string title_;
  ImagePtr image_;
  std::string tooltip_;
  std::string label_;
  std::string label_guide_;
  std::string menu_path_;
  std::string bus_name_;
  std::string registered_name_;  // the name given to the watcher; empty while hidden
  bool shown_ = false;
  std::unique_ptr<sdbus::IObject> object_;
  std::unique_ptr<sdbus::IProxy> watcher_;
  sdbus::Slot watcher_match_;
};

// Tooltip bodies may carry markup; the summary line must show verbatim.
std::string escape_markup(std::string_view text);

}  // namespace tolvek::platform
