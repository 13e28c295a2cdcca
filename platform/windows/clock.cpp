#include <chrono>

#include "platform/system.hpp"

namespace tolvek::platform {

double wall_clock_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration<double>(since_epoch).count();
}

}  // namespace tolvek::platform
