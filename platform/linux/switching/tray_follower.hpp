#pragma once

#include <functional>
#include <memory>

#include "platform/linux/item/item.hpp"
#include "platform/linux/switching/switching_icon.hpp"

namespace tolvek::platform {

// The switching icon's follower over the session bus: each run follows the
// trays (follow_trays) through a connection of its own, opened for the run
// and closed when it ends, so nothing is kept while the icon is an item with
// a watcher. `first` is the connection the start-up choice was made with,
// used by the first run (null: a fresh one). `xembed_loads` says whether
// the XEmbed module can be loaded; a move there is only asked for then.
SwitchingIcon::Follower tray_follower(std::unique_ptr<WatcherPresence> first,
                                      std::function<bool()> xembed_loads);

}  // namespace tolvek::platform
