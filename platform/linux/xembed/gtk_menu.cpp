#include "platform/linux/xembed/gtk_menu.hpp"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/xembed/pixbuf.hpp"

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

// Item icons are drawn at the menu's usual icon size.
constexpr int kItemIconSize = 16;
// Which image an item's icon shows, to tell when it changes.
constexpr const char* kShownImage = "tolvek-image";

void show_item_image(GtkWidget* widget, GtkImage* image, const ImagePtr& shown) {
  g_object_set_data(G_OBJECT(widget), kShownImage, const_cast<Image*>(shown.get()));
  GdkPixbuf* pixbuf = pixbuf_of(*shown, kItemIconSize);
  gtk_image_set_from_pixbuf(image, pixbuf);
  if (pixbuf) g_object_unref(pixbuf);
}

// The item's text, and its icon beside it where it has one.
void fill_item(GtkWidget* widget, const MenuItem& item) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* image = gtk_image_new();
  show_item_image(widget, GTK_IMAGE(image), item.icon);
  GtkWidget* label = gtk_label_new(item.label.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  gtk_container_add(GTK_CONTAINER(widget), box);
}

// The label of an item made by make_item, and its image where it has one.
GtkLabel* label_of(GtkMenuItem* widget, GtkImage** image) {
  *image = nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (GTK_IS_LABEL(child)) return GTK_LABEL(child);
  if (!GTK_IS_BOX(child)) return nullptr;
  GtkLabel* label = nullptr;
  GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
  for (GList* part = parts; part; part = part->next) {
    if (GTK_IS_LABEL(part->data)) label = GTK_LABEL(part->data);
    if (GTK_IS_IMAGE(part->data)) *image = GTK_IMAGE(part->data);
  }
  g_list_free(parts);
  return label;
}

// A submenu built as it opens: its items are made anew each time it shows.
constexpr const char* kBuiltAsItOpens = "tolvek-built-as-it-opens";
struct Opening {
  MenuBuilder builder;
  Icon& icon;
  int depth;
};

void forget_opening(gpointer data, GClosure*) {
  delete static_cast<Opening*>(data);
}

// "show" comes as the menu pops up, before it is sized and mapped.
void on_submenu_show(GtkWidget* menu, gpointer data) {
  auto* opening = static_cast<Opening*>(data);
  std::vector<MenuItem> items;
  try {
    items = opening->builder();
  } catch (...) {
    items.clear();  // shows empty rather than stale
  }
  GList* shown = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = shown; child; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(shown);
  for (auto& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                          make_item(std::move(item), opening->icon, opening->depth));
  }
}

GtkWidget* make_submenu_built_as_it_opens(const MenuBuilder& builder, Icon& icon, int depth) {
  GtkWidget* menu = gtk_menu_new();
  // Never seen: replaced as the menu shows. It keeps the submenu from being
  // an empty one, which a toolkit may decline to open.
  GtkWidget* placeholder = gtk_menu_item_new_with_label("");
  gtk_widget_set_sensitive(placeholder, FALSE);
  gtk_widget_show(placeholder);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), placeholder);
  g_object_set_data(G_OBJECT(menu), kBuiltAsItOpens, menu);
  g_signal_connect_data(menu, "show", G_CALLBACK(on_submenu_show),
                        new Opening{builder, icon, depth}, forget_opening, GConnectFlags{});
  return menu;
}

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
    widget = item.icon ? gtk_check_menu_item_new()
                       : gtk_check_menu_item_new_with_label(item.label.c_str());
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), TRUE);
    bool checked = false;
    try {
      checked = item.checked && item.checked(item);
    } catch (...) {
    }
    // Set before the handler is connected: setting it emits "activate".
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  } else {
    widget = item.icon ? gtk_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
  }
  if (item.icon) fill_item(widget, item);
  gtk_widget_set_sensitive(widget, item.enabled);
  // Submenu depth is bounded: a builder that returns itself must not recurse forever.
  if (item.submenu && depth < 8) {
    if (item.submenu_when_opened) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                                make_submenu_built_as_it_opens(item.submenu, icon, depth + 1));
    } else if (GtkWidget* submenu = make_menu(item.submenu, icon, depth + 1)) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    }
  } else if (item.action) {
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                          new Chosen{icon, std::move(item)}, forget, GConnectFlags{});
  }
  gtk_widget_show(widget);
  return widget;
}

struct Relabel {
  GtkWidget* widget;
  GtkLabel* label;
  std::string text;
  GtkImage* image;
  ImagePtr shown;  // null: the image stays
};
using Relabels = std::vector<Relabel>;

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
    GtkImage* image = nullptr;
    GtkLabel* label = label_of(widget, &image);
    alike = label && bool(GTK_IS_CHECK_MENU_ITEM(widget)) == item.radio &&
            (image != nullptr) == (item.icon != nullptr) &&
            (submenu != nullptr) == (item.submenu && depth < 8) &&
            (submenu && g_object_get_data(G_OBJECT(submenu), kBuiltAsItOpens)) ==
                item.submenu_when_opened &&
            // One built as it opens takes its labels then.
            (!submenu || item.submenu_when_opened ||
             collect_labels(submenu, item.submenu, depth + 1, relabels));
    if (!alike) break;
    const bool new_text = item.label != gtk_label_get_text(label);
    const bool new_image = image && g_object_get_data(G_OBJECT(widget), kShownImage) !=
                                        static_cast<const void*>(item.icon.get());
    if (new_text || new_image) {
      relabels.push_back(
          {GTK_WIDGET(widget), label, item.label, image, new_image ? item.icon : nullptr});
    }
  }
  g_list_free(children);
  return alike;
}

}  // namespace

bool relabel_gtk_menu(GtkWidget* menu, const MenuBuilder& builder) {
  Relabels relabels;
  if (!collect_labels(menu, builder, 0, relabels)) return false;
  for (const auto& relabel : relabels) {
    gtk_label_set_text(relabel.label, relabel.text.c_str());
    if (relabel.shown) show_item_image(relabel.widget, relabel.image, relabel.shown);
  }
  return true;
}

GtkWidget* build_gtk_menu(const MenuBuilder& builder, Icon& icon) {
  return make_menu(builder, icon, 0);
}

}  // namespace tolvek::platform
