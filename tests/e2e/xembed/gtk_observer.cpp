// A GTK module the end-to-end tests load into the program under test
// (GTK_MODULES): whenever a menu or a tooltip appears on screen, it appends
// what it shows to the file named by TOLVEK_GTK_OBSERVER_LOG, one line each:
//   menu<TAB>item<TAB>item...   item = flags|label; flags: r radio, * checked,
//                               - disabled, > submenu, i with an icon
//   relabel<TAB>text             a label changed in a menu on screen
//   tooltip<TAB>text
//   display<TAB>type<TAB>name    each display GDK opens (GdkX11Display, ...)
// Text drawn on screen cannot be read back from X; this reads it from the
// widgets that drew it.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void append(const std::string& line) {
  const char* path = std::getenv("TOLVEK_GTK_OBSERVER_LOG");
  if (!path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] auto written = write(fd, text.data(), text.size());
  close(fd);
}

bool has_image(GtkWidget* widget) {
  if (GTK_IS_IMAGE(widget)) return true;
  bool found = false;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { *static_cast<bool*>(data) |= has_image(child); },
        &found);
  }
  return found;
}

void collect_labels(GtkWidget* widget, std::string& text) {
  if (GTK_IS_LABEL(widget)) {
    if (!text.empty()) text += ' ';
    text += gtk_label_get_text(GTK_LABEL(widget));
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          collect_labels(child, *static_cast<std::string*>(data));
        },
        &text);
  }
}

std::string describe_menu(GtkWidget* menu) {
  std::string line = "menu";
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* node = children; node; node = node->next) {
    GtkWidget* item = GTK_WIDGET(node->data);
    std::string flags;
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
      if (gtk_check_menu_item_get_draw_as_radio(GTK_CHECK_MENU_ITEM(item))) flags += 'r';
      if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) flags += '*';
    }
    if (!gtk_widget_get_sensitive(item)) flags += '-';
    if (GTK_IS_MENU_ITEM(item) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) flags += '>';
    if (has_image(item)) flags += 'i';
    std::string label;
    collect_labels(item, label);
    line += "\t" + flags + "|" + label;
  }
  g_list_free(children);
  return line;
}

void on_label(GObject* label, GParamSpec*, gpointer) {
  GtkWidget* menu = gtk_widget_get_ancestor(GTK_WIDGET(label), GTK_TYPE_MENU);
  if (menu && gtk_widget_get_mapped(menu)) {
    append(std::string("relabel\t") + gtk_label_get_text(GTK_LABEL(label)));
  }
}

// Follows the labels of a menu on screen, each once.
void watch_labels(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && !g_object_get_data(G_OBJECT(widget), "observed")) {
    g_object_set_data(G_OBJECT(widget), "observed", widget);
    g_signal_connect(widget, "notify::label", G_CALLBACK(on_label), nullptr);
  }
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { watch_labels(child); }, nullptr);
  }
}

gboolean on_map(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (GTK_IS_MENU(object)) {
    append(describe_menu(GTK_WIDGET(object)));
    watch_labels(GTK_WIDGET(object));
  } else if (GTK_IS_WINDOW(object) &&
             gtk_window_get_type_hint(GTK_WINDOW(object)) == GDK_WINDOW_TYPE_HINT_TOOLTIP) {
    std::string text;
    collect_labels(GTK_WIDGET(object), text);
    append("tooltip\t" + text);
  }
  return TRUE;  // stay hooked
}

void report_display(GdkDisplay* display) {
  append(std::string("display\t") + G_OBJECT_TYPE_NAME(display) + "\t" +
         gdk_display_get_name(display));
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  // Modules named in GTK_MODULES load before the first display opens.
  if (GdkDisplay* display = gdk_display_get_default()) report_display(display);
  g_signal_connect(gdk_display_manager_get(), "display-opened",
                   G_CALLBACK(+[](GdkDisplayManager*, GdkDisplay* display, gpointer) {
                     report_display(display);
                   }),
                   nullptr);
  // The class must exist before its signals can be looked up.
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
}
