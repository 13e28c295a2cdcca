/*
 * Asks the X server named by DISPLAY whether a tray owns its screen's selection, with libxcb
 * looked up at run time through dlopen and dlsym. Each step needs the one before it: library,
 * functions, connection, atom, selection owner. A step that fails gives no_display, so no_tray is
 * answered only when the server itself replied that nobody owns the selection. The library handle
 * is declared before the connection and the replies, so it is closed after them, while their code
 * is no longer needed.
 */
#include "platform/linux/switching/x_tray_probe.hpp"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tolvek::platform {

namespace {

struct Library {
  void* handle;
  ~Library() {
    // dlopen gives null when the library cannot be loaded, and dlclose must not be called with
    // that.
    if (handle) dlclose(handle);
  }
  // F: a function type from the header, whose functions are never linked.
  template <typename F>
  F* find(const char* name) const {
    return reinterpret_cast<F*>(dlsym(handle, name));
  }
};

// xcb's replies are malloc'd.
struct Free {
  void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

// The tray of screen N is whoever owns the selection _NET_SYSTEM_TRAY_S<N>.
XTray probe_x_tray() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return XTray::no_display;
  const Library xcb{dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL)};
  if (!xcb.handle) return XTray::no_display;
  const auto connect = xcb.find<decltype(xcb_connect)>("xcb_connect");
  const auto has_error = xcb.find<decltype(xcb_connection_has_error)>("xcb_connection_has_error");
  const auto disconnect = xcb.find<decltype(xcb_disconnect)>("xcb_disconnect");
  const auto intern_atom = xcb.find<decltype(xcb_intern_atom)>("xcb_intern_atom");
  const auto intern_atom_reply = xcb.find<decltype(xcb_intern_atom_reply)>("xcb_intern_atom_reply");
  const auto selection_owner =
      xcb.find<decltype(xcb_get_selection_owner)>("xcb_get_selection_owner");
  const auto selection_owner_reply =
      xcb.find<decltype(xcb_get_selection_owner_reply)>("xcb_get_selection_owner_reply");
  if (!connect || !has_error || !disconnect || !intern_atom || !intern_atom_reply ||
      !selection_owner || !selection_owner_reply) {
    return XTray::no_display;
  }

  int screen = 0;
  // A failed connection is still an object to disconnect.
  const std::unique_ptr<xcb_connection_t, decltype(disconnect)> connection(
      connect(display, &screen), disconnect);
  if (!connection || has_error(connection.get())) return XTray::no_display;

  // The connection fills in the screen number from DISPLAY: ":0.1" gives 1, and so the name
  // "_NET_SYSTEM_TRAY_S1".
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  // The 0 asks the server to create the atom if it does not exist yet, so a missing tray shows up
  // as a missing owner, not as a missing atom.
  const std::unique_ptr<xcb_intern_atom_reply_t, Free> atom(intern_atom_reply(
      connection.get(),
      intern_atom(connection.get(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr));
  if (!atom) return XTray::no_display;
  const std::unique_ptr<xcb_get_selection_owner_reply_t, Free> owner(selection_owner_reply(
      connection.get(), selection_owner(connection.get(), atom->atom), nullptr));
  if (!owner) return XTray::no_display;
  return owner->owner != XCB_NONE ? XTray::present : XTray::no_tray;
}

}  // namespace tolvek::platform
