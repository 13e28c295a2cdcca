#include "platform/linux/files/home_bus_name.hpp"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <cstdint>
#include <iostream>

namespace tolvek::platform {

namespace {

constexpr const char* kBusInterface = "org.freedesktop.DBus";
constexpr const char* kEndingError = "org.tolvek.Tray.Error.Ending";
// RequestName without DBUS_NAME_FLAG_DO_NOT_QUEUE: wait in line for the name.
constexpr std::uint32_t kQueueForName = 0;
constexpr std::uint32_t kInQueue = 2;  // DBUS_REQUEST_NAME_REPLY_IN_QUEUE
constexpr std::chrono::seconds kReplyTimeout{10};

}  // namespace

std::string home_bus_name(const std::string& home_hash) {
  return std::string(kHomeInterface) + ".home_" + home_hash;
}

HomeBusName::HomeBusName(sdbus::IConnection& connection, const std::string& home_hash,
                         std::function<bool()> answer, std::function<void()> another_copy)
    : name_(home_bus_name(home_hash)),
      answer_(std::move(answer)),
      another_copy_(std::move(another_copy)),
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
  request_name();
}

// The name goes with the connection.
HomeBusName::~HomeBusName() = default;

// Only once the method is there, so whoever finds the name can call it. Not
// waited for: the event thread must not stall on the bus, and the name may
// be granted only later. A refusal is said on standard error.
void HomeBusName::request_name() {
  try {
    auto call = bus_->createMethodCall(kBusInterface, "RequestName");
    call << name_ << kQueueForName;
    bus_->callMethod(
        call,
        [this](sdbus::MethodReply& reply, const sdbus::Error* error) {
          if (error) {
            std::cerr << "Tolvek Tray: cannot own the bus name " << name_ << ": "
                      << error->getMessage() << "; another start will not find this copy."
                      << std::endl;
            return;
          }
          std::uint32_t result = 0;
          reply >> result;
          if (result == kInQueue) check_owner();
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    // Not even sent: the bus is gone, which ends the backend's loop.
  }
}

// In line behind this process's own connection of a tray it is leaving, the
// name comes when that goes; behind another process, another copy runs.
void HomeBusName::check_owner() {
  if (!another_copy_) return;
  try {
    auto call = bus_->createMethodCall(kBusInterface, "GetConnectionUnixProcessID");
    call << name_;
    bus_->callMethod(
        call,
        [this](sdbus::MethodReply& reply, const sdbus::Error* error) {
          if (error) return;  // its owner has gone meanwhile: the name is ours
          std::uint32_t pid = 0;
          reply >> pid;
          if (pid != static_cast<std::uint32_t>(getpid())) another_copy_();
        },
        kReplyTimeout);
  } catch (const sdbus::Error&) {
    // Not even sent: the bus is gone, which ends the backend's loop.
  }
}

}  // namespace tolvek::platform
