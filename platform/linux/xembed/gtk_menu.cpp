#include "platform/linux/xembed/gtk_menu.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace tolvek::platform {

namespace {

struct Chosen {
  Icon& icon;
  MenuItem item;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* chosen = static_cast<Chosen*>(data);
  if (!chosen->item.action) return;
  try {
    chosen->item.action(chosen->icon, chosen->item);
  } catch (...) {
    // An action that fails leaves the program as it was.
  }
}

void forget(gpointer data, GClosure*) {
  delete static_cast<Chosen*>(data);
}

GtkWidget* make_item(MenuItem item, Icon& icon, int depth);

GtkWidget* make_menu(const MenuBuilder& builder, Icon& icon, int depth) {
  std::vector<MenuItem> items;
  try {
    items = builder();
  } catch (...) {
    if (depth == 0) return nullptr;
  }
  GtkWidget* menu = gtk_menu_new();
  for (auto& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(std::move(item), icon, depth));
  }
  return menu;
}

GtkWidget* make_item(MenuItem item, Icon& icon, int depth) {
  // Plain labels: GTK would otherwise read "_" as a mnemonic marker.
  GtkWidget* widget = nullptr;
  if (item.radio) {
    widget = gtk_check_menu_item_new_with_label(item.label.c_str());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), TRUE);
    bool checked = false;
    try {
      checked = item.checked && item.checked(item);
    } catch (...) {
    }
    // Set before the handler is connected: setting it emits "activate".
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  } else {
    widget = gtk_menu_item_new_with_label(item.label.c_str());
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  // Submenu depth is bounded: a builder that returns itself must not recurse forever.
  if (item.submenu && depth < 8) {
    if (GtkWidget* submenu = make_menu(item.submenu, icon, depth + 1)) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    }
  } else if (item.action) {
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                          new Chosen{icon, std::move(item)}, forget, GConnectFlags{});
  }
  gtk_widget_show(widget);
  return widget;
}

using Relabels = std::vector<std::pair<GtkMenuItem*, std::string>>;

// Collects the labels to set; false at the first item that differs in kind.
bool collect_labels(GtkWidget* menu, const MenuBuilder& builder, int depth, Relabels& relabels) {
  std::vector<MenuItem> items;
  try {
    items = builder();
  } catch (...) {
    return false;
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  bool alike = g_list_length(children) == items.size();
  GList* child = children;
  for (std::size_t i = 0; alike && i < items.size(); ++i, child = child->next) {
    auto* widget = GTK_MENU_ITEM(child->data);
    const MenuItem& item = items[i];
    GtkWidget* submenu = gtk_menu_item_get_submenu(widget);
    alike = bool(GTK_IS_CHECK_MENU_ITEM(widget)) == item.radio &&
            (submenu != nullptr) == (item.submenu && depth < 8) &&
            (!submenu || collect_labels(submenu, item.submenu, depth + 1, relabels));
    const gchar* shown = gtk_menu_item_get_label(widget);
    if (alike && (!shown || item.label != shown)) relabels.emplace_back(widget, item.label);
  }
  g_list_free(children);
  return alike;
}

}  // namespace

bool relabel_gtk_menu(GtkWidget* menu, const MenuBuilder& builder) {
  Relabels relabels;
  if (!collect_labels(menu, builder, 0, relabels)) return false;
  for (const auto& [widget, label] : relabels) gtk_menu_item_set_label(widget, label.c_str());
  return true;
}

GtkWidget* build_gtk_menu(const MenuBuilder& builder, Icon& icon) {
  return make_menu(builder, icon, 0);
}

}  // namespace tolvek::platform
