#include <windows.h>
#include <winsock2.h>

#include <stdexcept>

#include "platform/mqtt/socket_wait.hpp"

namespace tolvek::platform {

namespace {

HANDLE handle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

SocketWait::SocketWait() {
  const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const WSAEVENT socket_event = WSACreateEvent();
  if (!wake || socket_event == WSA_INVALID_EVENT) {
    if (wake) CloseHandle(wake);
    if (socket_event != WSA_INVALID_EVENT) WSACloseEvent(socket_event);
    throw std::runtime_error("cannot create the events the MQTT link waits on");
  }
  wake_ = reinterpret_cast<std::intptr_t>(wake);
  socket_event_ = reinterpret_cast<std::intptr_t>(socket_event);
}

SocketWait::~SocketWait() {
  CloseHandle(handle(wake_));
  WSACloseEvent(handle(socket_event_));
}

void SocketWait::wake() {
  SetEvent(handle(wake_));
}

bool SocketWait::wait(int socket, bool write, int timeout_ms) {
  if (socket != selected_ && socket >= 0) {
    // A socket's network events set its event until they are read out.
    // (This also keeps the socket non-blocking, as the library wants it.)
    WSAEventSelect(static_cast<SOCKET>(socket), handle(socket_event_),
                   FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT);
  }
  selected_ = socket;
  // Writing is signalled once per chance to write, so a wait that needs it
  // looks again after a short while rather than missing it.
  if (write && (timeout_ms < 0 || timeout_ms > 100)) timeout_ms = 100;
  const HANDLE handles[2] = {handle(wake_), handle(socket_event_)};
  const DWORD count = socket >= 0 ? 2 : 1;
  const DWORD result = WaitForMultipleObjects(
      count, handles, FALSE, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  if (socket < 0) return false;
  WSANETWORKEVENTS events{};
  WSAEnumNetworkEvents(static_cast<SOCKET>(socket), handle(socket_event_), &events);
  return result == WAIT_OBJECT_0 + 1 || events.lNetworkEvents != 0;
}

}  // namespace tolvek::platform
