#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>

#include "platform/tray.hpp"

namespace tolvek::platform {

// How long the monitor gets to end once the event loop has.
inline constexpr std::chrono::seconds kMonitorGrace{5};

// The thread Icon::run starts its setup routine on (the monitor). A routine
// that throws leaves its exception for finish() and hides and stops the
// icon, so that the event loop ends and run() can report it.
class MonitorThread {
 public:
  MonitorThread(Icon& icon, std::function<void(Icon&)> setup)
      : thread_([this, &icon, setup = std::move(setup)] {
          try {
            if (setup) setup(icon);
          } catch (...) {
            failure_ = std::current_exception();
            icon.set_visible(false);
            icon.stop();
          }
          {
            const std::lock_guard lock(mutex_);
            ended_ = true;
          }
          ended_signal_.notify_all();
        }) {}
  ~MonitorThread() {
    if (thread_.joinable()) thread_.join();
  }
  MonitorThread(const MonitorThread&) = delete;
  MonitorThread& operator=(const MonitorThread&) = delete;

  // Called by run() once the event loop has ended and the icon is hidden
  // (the monitor's signal to end): waits for the routine and returns what it
  // threw. A routine still running after `grace` is stuck in a call it
  // can't leave (a file that never answers, say). The process then ends
  // here, with status 0 after a Quit and 1 after `loop_failure` (said on
  // standard error first): returning would run destructors under it.
  std::exception_ptr finish(std::exception_ptr loop_failure,
                            std::chrono::milliseconds grace = kMonitorGrace) {
    {
      std::unique_lock lock(mutex_);
      if (!ended_signal_.wait_for(lock, grace, [this] { return ended_; })) {
        end_process(loop_failure);
      }
    }
    thread_.join();
    return failure_;
  }

 private:
  [[noreturn]] static void end_process(std::exception_ptr loop_failure) {
    int status = 0;
    if (loop_failure) {
      status = 1;
      try {
        std::rethrow_exception(loop_failure);
      } catch (const std::exception& e) {
        std::cerr << "Tolvek Tray: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "Tolvek Tray: the event loop failed\n";
      }
    }
    std::cerr << "Tolvek Tray: ended without the monitor, which did not finish in time."
              << std::endl;
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }

  std::mutex mutex_;
  std::condition_variable ended_signal_;
  bool ended_ = false;
  std::exception_ptr failure_;
  // Last: started once everything above is there.
  std::thread thread_;
};

}  // namespace tolvek::platform
