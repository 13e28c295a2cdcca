#pragma once

#include <sdbus-c++/IConnection.h>
#include <functional>
#include <string>

namespace tolvek::platform {

inline constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

// Calls `changed` with the watcher's new owner whenever its name changes
// hands ("" once no watcher is there), on the connection's event thread.
// The watch lasts as long as the returned slot.
sdbus::Slot watch_watcher_owner(sdbus::IConnection& connection,
                                std::function<void(const std::string& new_owner)> changed);

}  // namespace tolvek::platform
