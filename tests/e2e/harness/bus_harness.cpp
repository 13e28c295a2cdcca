/*
 * Gives the end-to-end tests a D-Bus session of their own and plays the desktop around a tray
 * program on it. PrivateBus starts the daemon first, since the other classes connect to its
 * address. The watcher, the notification server and the two signal recorders each own a BusThread,
 * whose loop handles incoming messages and appends what it sees to lists under a mutex; tests read
 * copies of those lists, usually by polling until they change. TrayHost is the asking side: it
 * reads properties and menus with blocking calls on the test's own thread. The doubles release
 * their bus objects through BusThread::shutdown, before the state their callbacks use goes away.
 */
#include "tests/e2e/harness/bus_harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tolvek::testing {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotifyInterface = "org.freedesktop.Notifications";

using WireLayout =
    sdbus::Struct<std::int32_t, std::map<std::string, sdbus::Variant>, std::vector<sdbus::Variant>>;
using ImageData = sdbus::Struct<std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                                std::int32_t, std::vector<std::uint8_t>>;

// Each child arrives as a variant around the same id, properties and children structure, so the
// function calls itself until it meets an entry with no children.
MenuEntry parse_entry(const WireLayout& wire) {
  MenuEntry entry;
  entry.id = wire.get<0>();
  entry.props = wire.get<1>();
  for (const auto& child : wire.get<2>())
    entry.children.push_back(parse_entry(child.get<WireLayout>()));
  return entry;
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a limit of 0, and
// once more after the last sleep. A call can therefore overrun its limit by about 50 ms plus the
// time the condition takes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvek-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and creates the directory for the owner only.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code does not throw, which a destructor must not do; a leftover
  // directory fails no test.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path runtime_dir(const std::filesystem::path& root) {
  const std::filesystem::path dir = root / "runtime";
  std::filesystem::create_directories(dir);
  // A runtime directory has to be closed to other users, so the permissions are replaced with
  // owner-only ones whatever the umask left.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  return dir;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Written aside and renamed, so a reader never meets half a file.
  const auto partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + partial);
  }
  // The block above has closed the stream, so its bytes are flushed. The partial file lies beside
  // the target, hence on the same file system, where a rename replaces an older file in one step.
  std::filesystem::rename(partial, path);
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, so callers can poll for one that does
  // not exist yet.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_png(const std::filesystem::path& path, const platform::RgbaPicture& picture) {
  const std::vector<std::uint8_t> png = platform::encode_png(picture);
  write_file(path, std::string(png.begin(), png.end()));
}

PrivateBus::PrivateBus() {
  const auto config = dir_.path() / "bus.conf";
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:dir=" +
                 dir_.path().string() +
                 "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n"
                 "    <allow own=\"*\"/>\n"
                 "  </policy>\n"
                 "</busconfig>\n");

  int fds[2];
  // Both ends close on exec, so the daemon inherits neither; it keeps only the copy made at
  // descriptor 3, where --print-address=3 writes.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  // Its chatter (and its hold on the test's output) stays out of the test log.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string config_arg = "--config-file=" + config.string();
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config_arg.data(),
                             const_cast<char*>("--nofork"), const_cast<char*>("--print-address=3"),
                             nullptr};
  const int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The daemon must hold the only write end: if this one stayed open, read() would not report end
  // of file when the daemon dies, and the loop would wait out its 30 seconds.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start dbus-daemon");
  }

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The address can arrive in pieces, so they are joined until a newline shows that it is
  // complete. Each poll waits at most 100 ms, which lets the deadline be checked again.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fds[0], POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  if (line.find('\n') == std::string::npos) {
    // A constructor that throws gets no destructor call, so the daemon has to be stopped here.
    kill();
    throw std::runtime_error("dbus-daemon printed no address");
  }
  address_ = line.substr(0, line.find('\n'));
}

PrivateBus::~PrivateBus() {
  kill();
}

void PrivateBus::kill() {
  // With 0 or -1, ::kill would signal a whole process group or every process it may reach. The
  // guard also makes a second call harmless, as when a test stops the bus itself and the
  // destructor follows.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Waits until the daemon has really gone and reaps it; a signal that interrupts the wait only
  // starts it again.
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// The thread's function uses loop_, and loop_ uses the connection, so both must exist before the
// thread starts.
BusThread::BusThread(const std::string& address)
    : connection_(sdbus::createSessionBusConnectionWithAddress(address)),
      loop_(std::make_unique<platform::EventLoop>(*connection_)),
      thread_([this] {
        // An exception that left the thread's function would end the whole test program, so a lost
        // bus just ends the loop.
        try {
          loop_->run();
        } catch (const std::exception&) {
          // The bus went away; the owner notices through missing answers.
        }
      }) {}

BusThread::~BusThread() {
  // After shutdown() the thread is already joined, so only the stop request is repeated.
  loop_->stop();
  if (thread_.joinable()) thread_.join();
}

// Runs `cleanup` exactly once, normally on the loop thread, so that bus objects are not released
// while a callback is using them. `done` is shared with the posted task and tells whether it ran;
// after the join no other thread touches it, and the cleanup can run here instead.
void BusThread::shutdown(std::function<void()> cleanup) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  loop_->post([cleanup, done] {
    cleanup();
    *done = true;
  });
  loop_->stop();
  if (thread_.joinable()) thread_.join();
  // A loop that had already ended (the bus died) dropped the task.
  if (!*done) cleanup();
}

TestWatcher::TestWatcher(const std::string& address, WatcherOptions options)
    : bus_(address), options_(options) {
  bus_.call([this] {
    object_ = sdbus::createObject(bus_.connection(), "/StatusNotifierWatcher");
    object_->registerMethod("RegisterStatusNotifierItem")
        .onInterface(kWatcherInterface)
        .withInputParamNames("service")
        .implementedAs([this](const std::string& service) {
          // An item may register a bus name or only an object path. For a path the sender's unique
          // name is used, followed by the joiner and the path if a joiner is set: with "@", ":1.7"
          // and "/StatusNotifierItem" give ":1.7@/StatusNotifierItem".
          std::string name = service;
          if (service.starts_with('/')) {
            name = object_->getCurrentlyProcessedMessage()->getSender();
            if (options_.path_joiner) name += options_.path_joiner + service;
          }
          {
            std::lock_guard lock(mutex_);
            // Ignored calls are still counted and answered, but neither listed nor announced: with
            // ignore_first = 2, the third call is the first to be listed. A repeated name is
            // listed once yet announced again.
            if (++registrations_ <= options_.ignore_first) return;
            if (std::find(items_.begin(), items_.end(), name) == items_.end()) {
              items_.push_back(name);
            }
          }
          // Without the announcement an item is found only by reading
          // RegisteredStatusNotifierItems. The lock is released by now, so the signal is sent
          // without holding it.
          if (!options_.announce) return;
          object_->emitSignal("StatusNotifierItemRegistered")
              .onInterface(kWatcherInterface)
              .withArguments(name);
        });
    object_->registerMethod("RegisterStatusNotifierHost")
        .onInterface(kWatcherInterface)
        .withInputParamNames("service")
        .implementedAs([](const std::string&) {});
    object_->registerProperty("RegisteredStatusNotifierItems")
        .onInterface(kWatcherInterface)
        .withGetter([this] { return items(); });
    object_->registerProperty("IsStatusNotifierHostRegistered")
        .onInterface(kWatcherInterface)
        .withGetter([] { return true; });
    object_->registerProperty("ProtocolVersion").onInterface(kWatcherInterface).withGetter([] {
      return std::int32_t{0};
    });
    object_->registerSignal("StatusNotifierItemRegistered")
        .onInterface(kWatcherInterface)
        .withParameters<std::string>();
    object_->registerSignal("StatusNotifierItemUnregistered")
        .onInterface(kWatcherInterface)
        .withParameters<std::string>();
    object_->registerSignal("StatusNotifierHostRegistered").onInterface(kWatcherInterface);
    object_->finishRegistration();

    owner_match_ = bus_.connection().addMatch(
        "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
        [this](sdbus::Message& message) {
          std::string name, old_owner, new_owner;
          message >> name >> old_owner >> new_owner;
          // The bus reports every change of owner; an empty new owner means that the name has left
          // the bus.
          if (!new_owner.empty()) return;
          std::lock_guard lock(mutex_);
          // The separator is part of the comparison, so when ":1.7" leaves,
          // ":1.7@/StatusNotifierItem" goes too while ":1.70" stays.
          std::erase_if(items_, [&name](const std::string& item) {
            return item == name || item.starts_with(name + "/") || item.starts_with(name + "@");
          });
        });
    // The name last: whoever waits for it finds the object already there.
    bus_.connection().requestName("org.kde.StatusNotifierWatcher");
  });
}

TestWatcher::~TestWatcher() {
  // The callbacks capture `this`, so the match and the object must be gone before the members they
  // use are destroyed.
  bus_.shutdown([this] {
    owner_match_.reset();
    object_.reset();
  });
}

std::vector<std::string> TestWatcher::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// Returns the first listed item, or an empty string if none appears within the default limit of
// eventually().
std::string TestWatcher::wait_for_item() const {
  std::string name;
  eventually([&] {
    const auto registered = items();
    if (!registered.empty()) name = registered.front();
    return !name.empty();
  });
  return name;
}

// Plays an item's removal while its program is still running: the list is changed first, so a host
// that reads it on hearing the signal no longer finds the entry.
void TestWatcher::drop(const std::string& entry) {
  bus_.call([this, &entry] {
    {
      std::lock_guard lock(mutex_);
      std::erase(items_, entry);
    }
    object_->emitSignal("StatusNotifierItemUnregistered")
        .onInterface(kWatcherInterface)
        .withArguments(entry);
  });
}

// Counts calls, not items: ignored and repeated registrations are included.
int TestWatcher::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

TestNotificationServer::TestNotificationServer(const std::string& address, bool answer,
                                               std::vector<std::string> capabilities)
    : bus_(address), answer_(answer), capabilities_(std::move(capabilities)) {
  bus_.call([this] {
    object_ = sdbus::createObject(bus_.connection(), "/org/freedesktop/Notifications");
    // Registered with the raw message instead of a typed handler, because only then can the reply
    // be left out. The values must be read in the order of the signature.
    object_->registerMethod(kNotifyInterface, "Notify", "susssasa{sv}i", "u",
                            [this](sdbus::MethodCall call) {
                              Notification n;
                              n.sender = call.getSender();
                              std::map<std::string, sdbus::Variant> hints;
                              call >> n.app_name >> n.replaces_id >> n.app_icon >> n.summary >>
                                  n.body >> n.actions >> hints >> n.expire_timeout;
                              // Hints are optional: a missing one leaves the field as Notification
                              // initialises it, while one of the wrong type makes get() throw.
                              if (auto it = hints.find("desktop-entry"); it != hints.end()) {
                                n.desktop_entry = it->second.get<std::string>();
                              }
                              if (auto it = hints.find("image-data"); it != hints.end()) {
                                // The fields are width, height, row stride, alpha flag, bits per
                                // sample, channels and pixel bytes, so index 5 is the channel
                                // count. Only the size of the pixel data is kept.
                                const auto data = it->second.get<ImageData>();
                                n.has_image = true;
                                n.image_width = data.get<0>();
                                n.image_height = data.get<1>();
                                n.image_channels = data.get<5>();
                                n.image_bytes = data.get<6>().size();
                              }
                              if (auto it = hints.find("urgency"); it != hints.end()) {
                                n.urgency = it->second.get<std::uint8_t>();
                              }
                              {
                                std::lock_guard lock(mutex_);
                                // As servers do, a replacement keeps the id it replaces.
                                n.id = n.replaces_id != 0 ? n.replaces_id : next_id_++;
                                // Recorded before the reply, so a test can see the notification
                                // even when the server does not answer, and a client that has an
                                // id can rely on its being listed.
                                received_.push_back(n);
                              }
                              // A hung server simply never replies.
                              if (!answer_) return;
                              auto reply = call.createReply();
                              reply << n.id;
                              reply.send();
                            });
    object_->registerMethod("CloseNotification")
        .onInterface(kNotifyInterface)
        .withInputParamNames("id")
        .implementedAs([this](const std::uint32_t& id) {
          {
            std::lock_guard lock(mutex_);
            // Ids are recorded without checking that they were ever handed out, so closed() shows
            // exactly what clients asked for, repeats included.
            closed_.push_back(id);
          }
          // Reason 3 means closed by a CloseNotification call; the emit functions below send 2,
          // dismissed by the user.
          object_->emitSignal("NotificationClosed")
              .onInterface(kNotifyInterface)
              .withArguments(id, std::uint32_t{3});
        });
    object_->registerMethod("GetCapabilities")
        .onInterface(kNotifyInterface)
        .withOutputParamNames("capabilities")
        .implementedAs([this] { return capabilities_; });
    object_->registerMethod("GetServerInformation")
        .onInterface(kNotifyInterface)
        .withOutputParamNames("name", "vendor", "version", "spec_version")
        .implementedAs([] {
          return std::tuple<std::string, std::string, std::string, std::string>("test", "test", "1",
                                                                                "1.2");
        });
    object_->registerSignal("NotificationClosed")
        .onInterface(kNotifyInterface)
        .withParameters<std::uint32_t, std::uint32_t>("id", "reason");
    object_->registerSignal("ActionInvoked")
        .onInterface(kNotifyInterface)
        .withParameters<std::uint32_t, std::string>("id", "action_key");
    object_->finishRegistration();
    bus_.connection().requestName("org.freedesktop.Notifications");
  });
}

TestNotificationServer::~TestNotificationServer() {
  bus_.shutdown([this] { object_.reset(); });
}

std::vector<Notification> TestNotificationServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::uint32_t> TestNotificationServer::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Plays the user dismissing a notification. Nothing is added to closed(), which holds only the
// requests of clients.
void TestNotificationServer::emit_closed(std::uint32_t id) {
  bus_.call([this, id] {
    object_->emitSignal("NotificationClosed")
        .onInterface(kNotifyInterface)
        .withArguments(id, std::uint32_t{2});
  });
}

void TestNotificationServer::emit_action(std::uint32_t id, const std::string& key) {
  bus_.call([this, id, key] {
    // The action goes out before the close: a client that forgets a notification once it is closed
    // would otherwise no longer know the id.
    object_->emitSignal("ActionInvoked").onInterface(kNotifyInterface).withArguments(id, key);
    object_->emitSignal("NotificationClosed")
        .onInterface(kNotifyInterface)
        .withArguments(id, std::uint32_t{2});
  });
}

// Records the member names of the signals that match `rule`, in order of arrival. Signals sent
// before the match is in place are missed, so create the log before the action under test.
SignalLog::SignalLog(const std::string& address, const std::string& rule) : bus_(address) {
  bus_.call([this, rule] {
    match_ = bus_.connection().addMatch(rule, [this](sdbus::Message& message) {
      std::lock_guard lock(mutex_);
      members_.push_back(message.getMemberName());
    });
  });
}

SignalLog::~SignalLog() {
  bus_.shutdown([this] { match_.reset(); });
}

std::vector<std::string> SignalLog::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}

std::size_t SignalLog::count(const std::string& member) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(members_.begin(), members_.end(), member));
}

MenuPropertyUpdates::MenuPropertyUpdates(const std::string& address, const std::string& sender)
    : bus_(address) {
  // The sender is part of the rule, so the updates of another tray program on the same bus are not
  // mixed in.
  const std::string rule = "type='signal',sender='" + sender +
                           "',interface='com.canonical.dbusmenu',member='ItemsPropertiesUpdated'";
  bus_.call([this, rule] {
    match_ = bus_.connection().addMatch(rule, [this](sdbus::Message& message) {
      std::vector<sdbus::Struct<std::int32_t, Properties>> updated;
      std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>> removed;
      // Both arrays are read in wire order: items with new values, then items with properties
      // taken away.
      message >> updated >> removed;
      Signal signal;
      for (auto& item : updated) signal.updated.emplace_back(item.get<0>(), item.get<1>());
      // Counts the items that lost properties, not the properties: one item that loses two adds 1.
      signal.removed = removed.size();
      std::lock_guard lock(mutex_);
      signals_.push_back(std::move(signal));
    });
  });
}

MenuPropertyUpdates::~MenuPropertyUpdates() {
  bus_.shutdown([this] { match_.reset(); });
}

std::vector<MenuPropertyUpdates::Signal> MenuPropertyUpdates::signals() const {
  std::lock_guard lock(mutex_);
  return signals_;
}

// A missing property gives an empty string, but one that holds another type throws.
std::string MenuEntry::text(const std::string& name) const {
  auto it = props.find(name);
  return it == props.end() ? std::string() : it->second.get<std::string>();
}

// The menu protocol lets a sender leave out properties at their default, so a missing "enabled"
// means enabled.
bool MenuEntry::enabled() const {
  auto it = props.find("enabled");
  return it == props.end() || it->second.get<bool>();
}

std::int32_t MenuEntry::toggle_state() const {
  // Without the property the result is -1, which keeps an item with no check mark apart from one
  // that is off, 0, or on, 1.
  auto it = props.find("toggle-state");
  return it == props.end() ? -1 : it->second.get<std::int32_t>();
}

// Searches the direct children only and returns the first match. A miss fails the test without
// stopping it, so the caller must check for null before using the result.
const MenuEntry* MenuEntry::find(const std::string& wanted) const {
  for (const auto& child : children) {
    if (child.label() == wanted) return &child;
  }
  ADD_FAILURE() << "no menu item labelled \"" << wanted << "\"";
  return nullptr;
}

TrayHost::TrayHost(const std::string& address)
    : connection_(sdbus::createSessionBusConnectionWithAddress(address)) {}

sdbus::IProxy& TrayHost::proxy(const std::string& service, const std::string& path) {
  // A bus name contains no slash and a path starts with one, so the joined key is unambiguous. If
  // createProxy throws, the slot stays empty and the next call tries again.
  auto& slot = proxies_[service + path];
  if (!slot) slot = sdbus::createProxy(*connection_, service, path);
  return *slot;
}

sdbus::Variant TrayHost::property(const std::string& service, const std::string& name) {
  // Asks the item afresh on each call, so a change shows at once; if the item is gone,
  // sdbus::Error is thrown.
  return proxy(service, "/StatusNotifierItem").getProperty(name).onInterface(kItemInterface);
}

std::string TrayHost::text_property(const std::string& service, const std::string& name) {
  return property(service, name).get<std::string>();
}

Pixmaps TrayHost::icon_pixmaps(const std::string& service) {
  return property(service, "IconPixmap").get<Pixmaps>();
}

std::tuple<std::string, Pixmaps, std::string, std::string> TrayHost::tooltip(
    const std::string& service) {
  // The wire order is icon name, icon pixmaps, title and body text.
  auto wire = property(service, "ToolTip")
                  .get<sdbus::Struct<std::string, Pixmaps, std::string, std::string>>();
  return {wire.get<0>(), wire.get<1>(), wire.get<2>(), wire.get<3>()};
}

std::string TrayHost::tooltip_body(const std::string& service) {
  try {
    // An item that does not answer yet counts as an empty body, so this can be polled inside
    // eventually(), where an exception would end the test. A check for an empty body therefore
    // does not prove that the item is there.
    return std::get<3>(tooltip(service));
  } catch (const sdbus::Error&) {
    return "";
  }
}

std::string TrayHost::menu_path(const std::string& service) {
  return property(service, "Menu").get<sdbus::ObjectPath>();
}

sdbus::IProxy& TrayHost::menu(const std::string& service) {
  // The path is read from the item each time, which costs a further call but follows an item that
  // moves its menu.
  return proxy(service, menu_path(service));
}

// In the menu protocol, parent 0 is the root, depth -1 asks for the whole tree and an empty
// `names` asks for all properties. The revision is returned with the tree, so a test can tell
// whether the menu has changed between two calls.
Layout TrayHost::layout(const std::string& service, std::int32_t parent, std::int32_t depth,
                        const std::vector<std::string>& names) {
  std::uint32_t revision = 0;
  WireLayout wire;
  menu(service)
      .callMethod("GetLayout")
      .onInterface(kMenuInterface)
      .withArguments(parent, depth, names)
      .storeResultsTo(revision, wire);
  return Layout{revision, parse_entry(wire)};
}

// Sends the event a desktop sends for a click. The protocol also requires a data value and a time
// stamp, for which zeros are passed. The call waits for the menu's answer, so an error reply
// throws here.
void TrayHost::click(const std::string& service, std::int32_t id) {
  menu(service)
      .callMethod("Event")
      .onInterface(kMenuInterface)
      .withArguments(id, std::string("clicked"), sdbus::Variant(std::int32_t{0}), std::uint32_t{0});
}

// Puts an image into the form that icon_pixmaps() returns, so a test can compare the two directly.
// `image` must not be null.
Pixmaps pixmaps_of(const platform::ImagePtr& image) {
  Pixmaps result;
  for (const auto& p : image->pixmaps) result.emplace_back(p.width, p.height, p.argb);
  return result;
}

}  // namespace tolvek::testing
