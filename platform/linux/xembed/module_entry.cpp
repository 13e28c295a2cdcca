#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <stdexcept>

#include "platform/linux/xembed/xembed_module.hpp"
#include "platform/linux/xembed/xembed_tray_icon.hpp"

using tolvek::platform::Icon;

extern "C" __attribute__((visibility("default"))) Icon* tolvek_xembed_create(
    tolvek::platform::XembedIconArgs& args) {
  // GTK prefers Wayland where both are there (Xwayland), but the tray was
  // found on X, and on Wayland a status icon never shows. Set up once; later
  // icons find the display open.
  if (!gdk_display_get_default()) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the X display");
  }
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    throw std::runtime_error("GTK opened no X display");
  }
  return new tolvek::platform::XembedTrayIcon(std::move(args.connection), std::move(args.name),
                                              std::move(args.image), std::move(args.menu),
                                              std::move(args.home));
}

extern "C" __attribute__((visibility("default"))) void tolvek_xembed_destroy(Icon* icon) {
  delete icon;
  // Without a main loop running (the icon has moved to the D-Bus tray) the
  // window's end would sit in Xlib's buffer, and the icon in the tray.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}
