#include <X11/Xlib.h>

#include <string>

#include "platform/linux/xembed_module.hpp"

// The freedesktop system tray of screen N is whoever owns the selection
// _NET_SYSTEM_TRAY_S<N>.
extern "C" __attribute__((visibility("default"))) tolvek::platform::XTrayState
tolvek_xembed_probe() {
  using tolvek::platform::XTrayState;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return XTrayState::no_display;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  const bool owned = XGetSelectionOwner(display, selection) != None;
  XCloseDisplay(display);
  return owned ? XTrayState::tray : XTrayState::no_tray;
}
