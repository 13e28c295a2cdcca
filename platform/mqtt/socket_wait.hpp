#pragma once

#include <cstdint>

namespace tolvek::platform {

// What the MQTT link's thread blocks in: its socket, or a wake-up from
// another thread, whichever comes first, so it never polls on a timer.
class SocketWait {
 public:
  SocketWait();
  ~SocketWait();
  SocketWait(const SocketWait&) = delete;
  SocketWait& operator=(const SocketWait&) = delete;

  // Any thread: ends the current or next wait at once.
  void wake();

  // Waits until `socket` (-1: none) can be read, or written when `write`,
  // or has closed, until wake() or until `timeout_ms` (-1: no limit) has
  // passed. True when the socket is ready.
  bool wait(int socket, bool write, int timeout_ms);

 private:
  std::intptr_t wake_ = -1;         // eventfd, or the event handle on Windows
  std::intptr_t socket_event_ = 0;  // Windows: the socket's event
  int selected_ = -1;               // Windows: the socket tied to it
};

}  // namespace tolvek::platform
