#pragma once

#include <gtk/gtk.h>

#include "platform/tray.hpp"

namespace tolvek::platform {

// Builds a GTK menu from the program's items: radio items drawn as radio
// buttons with their check state, disabled items greyed, submenus nested.
// Choosing an item calls its action with `icon`. A failing submenu builder
// leaves that submenu empty; a failing main builder gives a null menu.
GtkWidget* build_gtk_menu(const MenuBuilder& builder, Icon& icon);

// Gives the items of `menu`, made by build_gtk_menu, the labels the builder
// gives now, where its items are the same kinds in the same places (as in
// a menu that is open); false, changing nothing, where they are not.
bool relabel_gtk_menu(GtkWidget* menu, const MenuBuilder& builder);

}  // namespace tolvek::platform
