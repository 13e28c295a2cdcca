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
  IconHome home;
};

// extern "C" Icon* tolvek_xembed_create(XembedIconArgs& args);
//   Opens the X display named by DISPLAY (never a Wayland one, where a
//   status icon has nowhere to go) and makes the icon there. Takes what it
//   needs from `args`; free the result with tolvek_xembed_destroy. Must be
//   called on the thread that will call run(). Throws std::runtime_error.
inline constexpr const char* kXembedCreateSymbol = "tolvek_xembed_create";
using XembedCreate = Icon* (*)(XembedIconArgs& args);

// extern "C" void tolvek_xembed_destroy(Icon* icon);
//   Frees an icon made by tolvek_xembed_create, on the same thread, and
//   takes it out of its tray at once, loop running or not.
inline constexpr const char* kXembedDestroySymbol = "tolvek_xembed_destroy";
using XembedDestroy = void (*)(Icon* icon);

// The module's file name, looked for beside the program (build tree) and in
// <prefix>/lib/tolvek-tray (installed).
inline constexpr const char* kXembedModuleName = "tolvek-tray-xembed.so";

}  // namespace tolvek::platform
