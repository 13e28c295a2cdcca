#pragma once

#include "platform/linux/switching/tray_choice.hpp"

namespace tolvek::platform {

// Whether the X display named by DISPLAY has a freedesktop system tray now.
// The X client library is loaded for the probe only and unloaded after it,
// so that a program that never needs X never has it mapped.
XTray probe_x_tray();

}  // namespace tolvek::platform
