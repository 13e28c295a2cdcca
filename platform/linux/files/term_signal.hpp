#pragma once

namespace tolvek::platform {

// SIGTERM taken over for a while: instead of ending the process at once, it
// makes an eventfd readable, so that the event loop can end the items one at
// a time and then end the process by SIGTERM after all. Only one at a time;
// while none lives, SIGTERM does what it always does.
class TermSignal {
 public:
  TermSignal();
  ~TermSignal();
  TermSignal(const TermSignal&) = delete;
  TermSignal& operator=(const TermSignal&) = delete;

  // Readable once SIGTERM came.
  int fd() const { return fd_; }
  // Reads the fd; true when SIGTERM came since the last call.
  bool take();
  // Gives SIGTERM back its usual meaning and sends it to the process.
  [[noreturn]] static void end_process();

 private:
  int fd_ = -1;
};

}  // namespace tolvek::platform
