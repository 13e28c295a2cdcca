/*
 * Turns the bus daemon's NameOwnerChanged signals for the watcher's name into calls that carry
 * just the new owner.
 */
#include "platform/linux/item/watcher_owner.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <utility>

namespace tolvek::platform {

sdbus::Slot watch_watcher_owner(sdbus::IConnection& connection,
                                std::function<void(const std::string& new_owner)> changed) {
  // The arg0 filter admits this one name, so the handler never compares `name`.
  return connection.addMatch(
      "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'",
      [changed = std::move(changed)](sdbus::Message& message) {
        std::string name, old_owner, new_owner;
        try {
          // Arguments come out in order, so the first two are read just to reach the third.
          message >> name >> old_owner >> new_owner;
        } catch (const sdbus::Error&) {
          return;
        }
        changed(new_owner);
      });
}

}  // namespace tolvek::platform
