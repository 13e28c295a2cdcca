#include "platform/linux/home_bus_name.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <cstdint>
#include <optional>

namespace tolvek::platform {

namespace {

constexpr const char* kBusInterface = "org.freedesktop.DBus";
constexpr const char* kEndingError = "org.tolvek.Tray.Error.Ending";
// RequestName without DBUS_NAME_FLAG_DO_NOT_QUEUE: wait in line for the name.
constexpr std::uint32_t kQueueForName = 0;

// Nobody waits for the bus's answer: a name granted later is just as good,
// and the event thread must not stall on the bus.
void tell_bus(sdbus::IProxy& bus, const char* method, const std::string& name,
              std::optional<std::uint32_t> flags) {
  try {
    auto call = bus.createMethodCall(kBusInterface, method);
    call << name;
    if (flags) call << *flags;
    call.dontExpectReply();
    bus.callMethod(call);
  } catch (const sdbus::Error&) {
    // A bus that is gone ends the backend's loop anyway.
  }
}

}  // namespace

std::string home_bus_name(const std::string& home_hash) {
  return std::string(kHomeInterface) + ".home_" + home_hash;
}

HomeBusName::HomeBusName(sdbus::IConnection& connection, const std::string& home_hash,
                         std::function<bool()> answer)
    : name_(home_bus_name(home_hash)),
      answer_(std::move(answer)),
      object_(sdbus::createObject(connection, kHomeObjectPath)),
      bus_(sdbus::createProxy(connection, kBusInterface, "/org/freedesktop/DBus")) {
  object_->registerMethod(kAnotherStartMethod).onInterface(kHomeInterface).implementedAs([this] {
    bool running = true;
    try {
      running = answer_();
    } catch (...) {
      // The caller is answered all the same; the notice is only a courtesy.
    }
    if (!running) throw sdbus::Error(kEndingError, "this copy is ending");
  });
  object_->finishRegistration();
  // Only once the method is there, so whoever finds the name can call it.
  tell_bus(*bus_, "RequestName", name_, kQueueForName);
}

HomeBusName::~HomeBusName() {
  tell_bus(*bus_, "ReleaseName", name_, std::nullopt);
}

}  // namespace tolvek::platform
