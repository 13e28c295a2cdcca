#include "platform/linux/xembed/status_view.hpp"

#include <utility>

#include "platform/linux/xembed/gtk_menu.hpp"
#include "platform/linux/xembed/pixbuf.hpp"

namespace tolvek::platform {

StatusView::StatusView(std::string title, MenuBuilder menu, Icon& actions)
    : title_(std::move(title)), menu_builder_(std::move(menu)), actions_(actions) {}

StatusView::~StatusView() {
  destroy();
}

void StatusView::set_shown(bool shown) {
  // Made when shown and freed when hidden rather than hidden and shown
  // again: hiding an icon before it is embedded upsets GDK's update counting
  // (a Gdk-CRITICAL), and the tray may still dock and map it (the program's
  // icon hidden at once when the rooms come). Freed, its window is gone.
  if (shown && !status_icon_) create();
  if (!shown) destroy();
}

void StatusView::destroy() {
  if (redraw_source_) g_source_remove(redraw_source_);
  redraw_source_ = 0;
  drop_menu();
  if (status_icon_) {
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    g_object_unref(status_icon_);
  }
  status_icon_ = nullptr;
  size_ = 0;
}

void StatusView::create() {
  status_icon_ = gtk_status_icon_new();
  gtk_status_icon_set_title(status_icon_, title_.c_str());
  g_signal_connect(status_icon_, "size-changed",
                   G_CALLBACK(+[](GtkStatusIcon*, gint size, gpointer self) -> gboolean {
                     auto* view = static_cast<StatusView*>(self);
                     view->size_ = size;
                     // Not while GTK is laying the tray icon out.
                     if (!view->redraw_source_) {
                       view->redraw_source_ = g_idle_add(
                           +[](gpointer data) -> gboolean {
                             auto* later = static_cast<StatusView*>(data);
                             later->redraw_source_ = 0;
                             later->show_image();
                             return G_SOURCE_REMOVE;
                           },
                           view);
                     }
                     return TRUE;
                   }),
                   this);
  // Left and right click both open the menu, as hosts do with the D-Bus item.
  g_signal_connect(status_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     static_cast<StatusView*>(self)->popup(1, gtk_get_current_event_time());
                   }),
                   this);
  g_signal_connect(status_icon_, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon*, guint button, guint time, gpointer self) {
                     static_cast<StatusView*>(self)->popup(button, time);
                   }),
                   this);
  if (!tooltip_.empty()) gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  show_image();
}

void StatusView::set_image(ImagePtr image) {
  image_ = std::move(image);
  show_image();
}

void StatusView::show_image() {
  if (!image_ || !status_icon_) return;
  const int size = size_ > 0 ? size_ : 24;
  if (GdkPixbuf* pixbuf = pixbuf_of(*image_, size)) {
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
    g_object_unref(pixbuf);
  }
}

void StatusView::set_tooltip(std::string text) {
  tooltip_ = std::move(text);
  // Plain text: the summary line shows verbatim.
  if (status_icon_) gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
}

void StatusView::refresh_menu_labels() {
  // Only a menu that is open can be stale; one of another shape is left as
  // it is, and the next one opened is built afresh.
  if (menu_ && gtk_widget_get_visible(menu_)) relabel_gtk_menu(menu_, menu_builder_);
}

bool StatusView::embedded() const {
  return status_icon_ && gtk_status_icon_is_embedded(status_icon_);
}

void StatusView::popup(guint button, guint32 time) {
  drop_menu();
  GtkWidget* menu = build_gtk_menu(menu_builder_, actions_);
  if (!menu) return;
  menu_ = GTK_WIDGET(g_object_ref_sink(menu));
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, status_icon_,
                 button, time);
}

void StatusView::drop_menu() {
  if (!menu_) return;
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
  menu_ = nullptr;
}

}  // namespace tolvek::platform
