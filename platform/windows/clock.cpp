#include <windows.h>

#include <ctime>

#include "platform/system.hpp"

namespace tolvek::platform {

double monotonic_seconds() {
  // Counts through sleep and hibernation, and is never set by the user.
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

LocalTime local_time() {
  const std::time_t now = std::time(nullptr);
  LocalTime t;
  t.utc_seconds = static_cast<std::int64_t>(now);
  std::tm local{};
  if (localtime_s(&local, &now) == 0) {
    // The local fields read back as if they were UTC differ from now by the
    // zone's offset at this moment, daylight saving included.
    const std::time_t as_utc = _mkgmtime(&local);
    if (as_utc != static_cast<std::time_t>(-1)) {
      t.utc_offset_seconds = static_cast<std::int32_t>(as_utc - now);
    }
  }
  return t;
}

}  // namespace tolvek::platform
