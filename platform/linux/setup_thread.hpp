#pragma once

#include <exception>
#include <functional>
#include <thread>

#include "platform/tray.hpp"

namespace tolvek::platform {

// Starts Icon::run's setup routine on a thread of its own. A routine that
// throws leaves its exception in `failure` and hides and stops the icon, so
// that run() returns and can report it.
inline std::thread start_setup(Icon& icon, const std::function<void(Icon&)>& setup,
                               std::exception_ptr& failure) {
  return std::thread([&icon, &setup, &failure] {
    try {
      setup(icon);
    } catch (...) {
      failure = std::current_exception();
      icon.set_visible(false);
      icon.stop();
    }
  });
}

}  // namespace tolvek::platform
