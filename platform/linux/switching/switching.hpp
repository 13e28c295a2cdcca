#pragma once

// Which tray shows the icon: the choice at start, the follower that moves
// the icon between the StatusNotifierItem and the XEmbed module while the
// program runs, and the icon that switches between them. create_icon lives
// here. Includes every room but MQTT; nothing includes this room but tests.
#include "platform/linux/switching/switching_icon.hpp"
#include "platform/linux/switching/tray_choice.hpp"
#include "platform/linux/switching/tray_follower.hpp"
#include "platform/linux/switching/x_tray_probe.hpp"
