#include <gtk/gtk.h>

#include <stdexcept>

#include "platform/linux/xembed/xembed_tray_icon.hpp"
#include "platform/linux/xembed_module.hpp"

extern "C" __attribute__((visibility("default"))) tolvek::platform::Icon* tolvek_xembed_create(
    tolvek::platform::XembedIconArgs& args) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the X display");
  return new tolvek::platform::XembedTrayIcon(std::move(args.connection), std::move(args.name),
                                              std::move(args.image), std::move(args.menu));
}
