#pragma once

// The StatusNotifierItem: the item and its menu over D-Bus, registered with
// the watcher and followed while it comes and goes, the icon's visible flag
// and the event loop that serves the bus. Includes files, images and
// notifications; the other rooms include this header.
#include "platform/linux/item/event_loop.hpp"
#include "platform/linux/item/tray_icon.hpp"
#include "platform/linux/item/visible_flag.hpp"
#include "platform/linux/item/watcher_presence.hpp"
#include "platform/linux/item/xfce_tray_size.hpp"
