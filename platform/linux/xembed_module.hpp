#pragma once

#include <memory>
#include <string>

#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

// The XEmbed tray backend lives in a module of its own, built on GTK 3 and
// loaded only when no StatusNotifierWatcher is there, so that users of the
// D-Bus backend never load the toolkit. These are its entry points, looked
// up by name; module and program are always built together.

// What the module's icon is made from. The connection is the program's
// session bus, used for notifications.
struct XembedIconArgs {
  std::unique_ptr<sdbus::IConnection> connection;
  std::string name;
  ImagePtr image;
  MenuBuilder menu;
};

enum class XTrayState { no_display, no_tray, tray };

// extern "C" XTrayState tolvek_xembed_probe();
//   Whether the X display named by DISPLAY has a system tray now.
inline constexpr const char* kXembedProbeSymbol = "tolvek_xembed_probe";
using XembedProbe = XTrayState (*)();

// extern "C" Icon* tolvek_xembed_create(XembedIconArgs& args);
//   Takes what it needs from `args`; the caller owns the result. Must be
//   called on the thread that will call run(). Throws std::runtime_error.
inline constexpr const char* kXembedCreateSymbol = "tolvek_xembed_create";
using XembedCreate = Icon* (*)(XembedIconArgs& args);

// The module's file name, looked for beside the program (build tree) and in
// <prefix>/lib/tolvek-tray (installed).
inline constexpr const char* kXembedModuleName = "tolvek-tray-xembed.so";

}  // namespace tolvek::platform
