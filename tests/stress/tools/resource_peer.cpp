// What scripts/resource-check runs beside the program:
//   resource_peer table PATH COUNT [STEP]
//                                    writes a steady table of COUNT devices to PATH;
//                                    STEP (0 to 99) raises every CO2 reading by that
//                                    much, so the tooltip changes and the band stays
//   resource_peer host               on $DBUS_SESSION_BUS_ADDRESS: a watcher that
//                                    takes item registrations and a tray host that
//                                    reads each item's tooltip, icon and menu each
//                                    time the item says they changed
// The host prints "registered <name>" once an item has registered, and on
// SIGTERM the number of reads it made.
#include <sys/signalfd.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devicedata/device_table.hpp"
#include "devicedata/stream_codec.hpp"

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

using Layout =
    sdbus::Struct<std::int32_t, std::map<std::string, sdbus::Variant>, std::vector<sdbus::Variant>>;
using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;

tolvek::DeviceTable steady_table(std::size_t count, std::int64_t step) {
  tolvek::DeviceTable table;
  for (std::size_t i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "C0:2E:00:00:%02zX:%02zX", i / 256, i % 256);
    const auto n = static_cast<std::int64_t>(i);
    tolvek::DeviceRecord record(tolvek::kRecordLength, std::int64_t{0});
    for (std::size_t r = tolvek::kRssiWindowStart; r < tolvek::lenOfRssiFilter; ++r)
      record[r] = std::int64_t{-55 - n % 30 - static_cast<std::int64_t>(r)};
    record[15] = std::int64_t{3600 + 10 * n};
    record[17] = std::int64_t{4000 + 17 * n};
    record[18] = std::int64_t{2050 + 3 * n};
    record[19] = std::int64_t{10012500 - 100 * n};
    record[20] = std::int64_t{520 + 7 * n + step};
    table.set(key, std::move(record));
  }
  return table;
}

int write_table(const std::filesystem::path& path, std::size_t count, std::int64_t step) {
  const std::string bytes = tolvek::encode_device_table(steady_table(count, step));
  const auto partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) return 1;
  }
  std::filesystem::rename(partial, path);
  return 0;
}

// A watcher and a host in one: reads what a panel would read, when it would.
class Host {
 public:
  explicit Host(sdbus::IConnection& connection) : connection_(connection) {
    watcher_ = sdbus::createObject(connection, "/StatusNotifierWatcher");
    watcher_->registerMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcher)
        .withInputParamNames("service")
        .implementedAs([this](const std::string& service) {
          const std::string name = service.starts_with('/')
                                       ? watcher_->getCurrentlyProcessedMessage()->getSender()
                                       : service;
          adopt(name);
        });
    watcher_->registerMethod("RegisterStatusNotifierHost")
        .onInterface(kWatcher)
        .withInputParamNames("service")
        .implementedAs([](const std::string&) {});
    watcher_->registerProperty("RegisteredStatusNotifierItems")
        .onInterface(kWatcher)
        .withGetter([this] { return items_; });
    watcher_->registerProperty("IsStatusNotifierHostRegistered")
        .onInterface(kWatcher)
        .withGetter([] { return true; });
    watcher_->registerProperty("ProtocolVersion").onInterface(kWatcher).withGetter([] {
      return std::int32_t{0};
    });
    watcher_->registerSignal("StatusNotifierItemRegistered")
        .onInterface(kWatcher)
        .withParameters<std::string>();
    watcher_->finishRegistration();
    connection.requestName(kWatcher);
  }

  long reads() const { return reads_; }

 private:
  // One item the host shows: what it reads of it, and its signals.
  struct Shown {
    std::unique_ptr<sdbus::IProxy> item;
    std::unique_ptr<sdbus::IProxy> menu;
    sdbus::Slot item_signals;
    sdbus::Slot menu_signals;
    std::string tooltip;
  };

  // Every item of the program: one, or one for each room.
  void adopt(const std::string& name) {
    if (std::find(items_.begin(), items_.end(), name) != items_.end()) return;
    items_.push_back(name);
    auto& shown = *shown_.emplace_back(std::make_unique<Shown>());
    shown.item = sdbus::createProxy(connection_, name, "/StatusNotifierItem");
    shown.item_signals = connection_.addMatch(
        "type='signal',interface='" + std::string(kItem) + "',sender='" + name + "'",
        [this, &shown](sdbus::Message& message) {
          const std::string member = message.getMemberName();
          if (member == "NewToolTip") read_property(shown, "ToolTip");
          if (member == "NewIcon") read_property(shown, "IconPixmap");
        });
    shown.menu_signals = connection_.addMatch(
        "type='signal',interface='" + std::string(kMenu) + "',sender='" + name + "'",
        [this, &shown](sdbus::Message& message) {
          if (std::string(message.getMemberName()) == "LayoutUpdated") read_layout(shown);
        });
    // What a panel reads when an item appears.
    for (const char* property : {"Status", "Title", "IconPixmap", "ToolTip", "Menu"})
      read_property(shown, property);
    shown.item->callMethodAsync("Get")
        .onInterface(kProperties)
        .withArguments(std::string(kItem), std::string("Menu"))
        .uponReplyInvoke([this, name, &shown](const sdbus::Error* error, sdbus::Variant path) {
          if (error) return;
          shown.menu = sdbus::createProxy(connection_, name, path.get<sdbus::ObjectPath>());
          read_layout(shown);
        });
    std::cout << "registered " << name << std::endl;
  }

  void read_property(Shown& shown, const std::string& property) {
    shown.item->callMethodAsync("Get")
        .onInterface(kProperties)
        .withArguments(std::string(kItem), property)
        .uponReplyInvoke([this, &shown, property](const sdbus::Error* error, sdbus::Variant value) {
          if (error) return;
          ++reads_;
          if (property != "ToolTip") return;
          // The body, whenever it changes, so the caller can wait for a text.
          const auto body = value.get<ToolTip>().get<3>();
          if (body != shown.tooltip) std::cout << "tooltip: " << body << std::endl;
          shown.tooltip = body;
        });
  }

  void read_layout(Shown& shown) {
    if (!shown.menu) return;
    shown.menu->callMethodAsync("GetLayout")
        .onInterface(kMenu)
        .withArguments(std::int32_t{0}, std::int32_t{-1}, std::vector<std::string>{})
        .uponReplyInvoke([this](const sdbus::Error* error, std::uint32_t, Layout) {
          if (!error) ++reads_;
        });
  }

  sdbus::IConnection& connection_;
  std::unique_ptr<sdbus::IObject> watcher_;
  // Items are kept until the host ends: a room's item that went is simply
  // no longer heard from.
  std::vector<std::unique_ptr<Shown>> shown_;
  std::vector<std::string> items_;
  long reads_ = 0;
};

int run_host() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) {
    std::cerr << "resource_peer: DBUS_SESSION_BUS_ADDRESS is not set\n";
    return 2;
  }
  auto connection = sdbus::createSessionBusConnectionWithAddress(address);
  Host host(*connection);

  // SIGTERM ends the loop through a file descriptor, so the reads can be told.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  const int signal_fd = signalfd(-1, &mask, SFD_CLOEXEC);
  std::thread waiter([&] {
    signalfd_siginfo info;
    [[maybe_unused]] auto got = read(signal_fd, &info, sizeof info);
    connection->leaveEventLoop();
  });
  connection->enterEventLoop();
  waiter.join();
  std::cout << "host reads: " << host.reads() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if ((args.size() == 3 || args.size() == 4) && args[0] == "table") {
      const long step = args.size() == 4 ? std::stol(args[3]) : 0;
      if (step < 0 || step > 99) throw std::invalid_argument("STEP is 0 to 99");
      return write_table(args[1], std::stoul(args[2]), step);
    }
    if (args.size() == 1 && args[0] == "host") return run_host();
  } catch (const std::exception& e) {
    std::cerr << "resource_peer: " << e.what() << '\n';
    return 1;
  }
  std::cerr << "usage: resource_peer table PATH COUNT [STEP] | resource_peer host\n";
  return 2;
}
