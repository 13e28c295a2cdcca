#pragma once

#include <gtk/gtk.h>

#include "platform/tray.hpp"

namespace tolvek::platform {

// Builds a GTK menu from the program's items: radio items drawn as radio
// buttons with their check state, disabled items greyed, submenus nested.
// Choosing an item calls its action with `icon`. A failing submenu builder
// leaves that submenu empty; a failing main builder gives a null menu.
GtkWidget* build_gtk_menu(const MenuBuilder& builder, Icon& icon);

}  // namespace tolvek::platform
