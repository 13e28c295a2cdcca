#pragma once

#include <sys/types.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/images/images.hpp"
#include "platform/linux/item/item.hpp"

namespace tolvek::testing {

// Polls `condition` every 50 ms until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(30));

// A fresh folder under the system's temporary folder, removed by the owner.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A folder for XDG_RUNTIME_DIR under `root`, private as a session's is.
std::filesystem::path runtime_dir(const std::filesystem::path& root);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);
// Writes an 8-bit RGBA PNG.
void write_png(const std::filesystem::path& path, const platform::RgbaPicture& picture);

// A private dbus-daemon whose configuration lists no service directories, so
// nothing is ever activated behind the test's back.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  const std::string& address() const { return address_; }
  // Ends the daemon now, as if the session ended.
  void kill();

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A connection served by the backend's event loop on a thread of its own.
// Everything touching the connection runs on that thread through call().
class BusThread {
 public:
  explicit BusThread(const std::string& address);
  ~BusThread();
  sdbus::IConnection& connection() { return *connection_; }
  // Runs `cleanup` on the bus thread (or here, once that has ended) and ends
  // the thread; owners release their bus objects through it.
  void shutdown(std::function<void()> cleanup);

  template <typename F>
  auto call(F fn) -> decltype(fn()) {
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    loop_->post([task] { (*task)(); });
    return result.get();
  }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<platform::EventLoop> loop_;
  std::thread thread_;
};

// How a TestWatcher behaves, after the ways real hosts differ.
struct WatcherOptions {
  // Registrations answered but never listed nor announced, as by a host
  // that drops an item while it first reads it.
  int ignore_first = 0;
  // When set, an item registered by object path is listed as the sender's
  // unique name, this text and the path ("" gives ":1.5/StatusNotifierItem",
  // "@" gives ":1.5@/StatusNotifierItem"), not as the unique name alone.
  const char* path_joiner = nullptr;
  // Whether StatusNotifierItemRegistered is emitted; without it only the
  // RegisteredStatusNotifierItems list tells an item it is there.
  bool announce = true;
};

// org.kde.StatusNotifierWatcher as a tray host runs it: records who
// registers and forgets items whose bus name goes away.
class TestWatcher {
 public:
  explicit TestWatcher(const std::string& address, WatcherOptions options = {});
  ~TestWatcher();
  std::vector<std::string> items() const;
  int registrations() const;
  // The first registered item's bus name, once there is one; empty when
  // none registers within eventually()'s limit.
  std::string wait_for_item() const;
  // Forgets an item and emits StatusNotifierItemUnregistered for it.
  void drop(const std::string& entry);

 private:
  BusThread bus_;
  WatcherOptions options_;
  std::unique_ptr<sdbus::IObject> object_;
  sdbus::Slot owner_match_;
  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  int registrations_ = 0;
};

struct Notification {
  std::string sender;
  std::string app_name;
  std::uint32_t replaces_id = 0;
  std::string app_icon;
  std::string summary;
  std::string body;
  std::int32_t expire_timeout = 0;
  bool has_image = false;
  std::int32_t image_width = 0;
  std::int32_t image_height = 0;
  std::int32_t image_channels = 0;
  std::size_t image_bytes = 0;
  std::string desktop_entry;  // the hint, "" when not given
  // The "urgency" hint (0 low, 1 normal, 2 critical); none when not sent.
  std::optional<std::uint8_t> urgency;
  std::uint32_t id = 0;
  std::vector<std::string> actions;  // key, label, key, label, ...
};

// org.freedesktop.Notifications that records every call and offers actions.
// A server built with answer=false never replies to Notify, like a hung one.
// GetCapabilities answers `capabilities`.
class TestNotificationServer {
 public:
  explicit TestNotificationServer(const std::string& address, bool answer = true,
                                  std::vector<std::string> capabilities = {"actions", "body"});
  ~TestNotificationServer();
  std::vector<Notification> received() const;
  std::vector<std::uint32_t> closed() const;
  // Sends NotificationClosed(id, reason 2 = dismissed by the user).
  void emit_closed(std::uint32_t id);
  // Sends ActionInvoked(id, key) and then NotificationClosed(id, 2), as a
  // server does when the user presses a notification's button.
  void emit_action(std::uint32_t id, const std::string& key);

 private:
  BusThread bus_;
  bool answer_;
  std::vector<std::string> capabilities_;
  std::unique_ptr<sdbus::IObject> object_;
  mutable std::mutex mutex_;
  std::vector<Notification> received_;
  std::vector<std::uint32_t> closed_;
  std::uint32_t next_id_ = 1;
};

// Records the member names of the signals a match rule selects, in order.
class SignalLog {
 public:
  SignalLog(const std::string& address, const std::string& rule);
  ~SignalLog();
  std::vector<std::string> members() const;
  std::size_t count(const std::string& member) const;

 private:
  BusThread bus_;
  sdbus::Slot match_;
  mutable std::mutex mutex_;
  std::vector<std::string> members_;
};

// The ItemsPropertiesUpdated signals of a menu, as a host keeping its copy
// of the menu reads them: per signal, each item's id with its new properties.
class MenuPropertyUpdates {
 public:
  using Properties = std::map<std::string, sdbus::Variant>;
  struct Signal {
    std::vector<std::pair<std::int32_t, Properties>> updated;
    std::size_t removed = 0;  // items with properties reset to default
  };
  MenuPropertyUpdates(const std::string& address, const std::string& sender);
  ~MenuPropertyUpdates();
  std::vector<Signal> signals() const;

 private:
  BusThread bus_;
  sdbus::Slot match_;
  mutable std::mutex mutex_;
  std::vector<Signal> signals_;
};

// One menu item as a host reads it from GetLayout.
struct MenuEntry {
  std::int32_t id = 0;
  std::map<std::string, sdbus::Variant> props;
  std::vector<MenuEntry> children;

  bool has(const std::string& name) const { return props.count(name) != 0; }
  std::string text(const std::string& name) const;
  std::string label() const { return text("label"); }
  bool enabled() const;
  std::int32_t toggle_state() const;
  // The child whose label is `label`; fails the test when absent.
  const MenuEntry* find(const std::string& label) const;
};

struct Layout {
  std::uint32_t revision = 0;
  MenuEntry root;
};

using Pixmaps = std::vector<sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>>;

// What a tray host does: reads the item and its menu and clicks items, with
// plain synchronous calls from the test thread.
class TrayHost {
 public:
  explicit TrayHost(const std::string& address);
  sdbus::Variant property(const std::string& service, const std::string& name);
  std::string text_property(const std::string& service, const std::string& name);
  Pixmaps icon_pixmaps(const std::string& service);
  // ToolTip as (icon name, pixmaps, title, body).
  std::tuple<std::string, Pixmaps, std::string, std::string> tooltip(const std::string& service);
  // The tooltip's body; empty while the item can't be read (gone, restarting).
  std::string tooltip_body(const std::string& service);
  std::string menu_path(const std::string& service);

  Layout layout(const std::string& service, std::int32_t parent = 0, std::int32_t depth = -1,
                const std::vector<std::string>& names = {});
  void click(const std::string& service, std::int32_t id);
  sdbus::IProxy& menu(const std::string& service);
  sdbus::IConnection& connection() { return *connection_; }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
  sdbus::IProxy& proxy(const std::string& service, const std::string& path);
};

// The pixmaps a loaded image carries, in the form IconPixmap has them.
Pixmaps pixmaps_of(const platform::ImagePtr& image);

}  // namespace tolvek::testing
