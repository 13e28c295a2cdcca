#include "platform/linux/xembed/xembed_tray_icon.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/linux/image.hpp"
#include "platform/linux/xembed/gtk_menu.hpp"

namespace tolvek::platform {

namespace {

GdkPixbuf* to_pixbuf(const Pixmap& pixmap) {
  if (pixmap.width <= 0 || pixmap.height <= 0) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, pixmap.width, pixmap.height);
  if (!pixbuf) return nullptr;
  const RgbaPicture rgba = to_rgba(pixmap);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const std::size_t row = static_cast<std::size_t>(rgba.width) * 4;
  for (int y = 0; y < rgba.height; ++y) {
    std::memcpy(pixels + static_cast<std::size_t>(y) * stride, rgba.pixels.data() + y * row, row);
  }
  return pixbuf;
}

}  // namespace

XembedTrayIcon::XembedTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name,
                               ImagePtr image, MenuBuilder menu, IconHome home)
    : connection_(std::move(connection)),
      title_(name),
      menu_builder_(std::move(menu)),
      image_(image),
      posted_image_(std::move(image)) {
  bus_ = std::make_unique<BusSource>(*connection_, [this](std::exception_ptr failure) {
    loop_failure_ = failure;
    stop();
  });
  notifier_ = std::make_unique<Notifier>(*connection_, name);
  if (!home.hash.empty() && home.another_start) {
    home_ = std::make_unique<HomeBusName>(*connection_, home.hash,
                                          [this, another_start = std::move(home.another_start)] {
                                            if (!visible_.get()) return false;
                                            another_start(*this, place());
                                            return true;
                                          });
  }
}

XembedTrayIcon::~XembedTrayIcon() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    tasks_.clear();
    if (tasks_source_) g_source_remove(tasks_source_);
    tasks_source_ = 0;
  }
  drop_menu();
  if (status_icon_) g_object_unref(status_icon_);
  home_.reset();
  notifier_.reset();
  bus_.reset();
}

void XembedTrayIcon::create_status_icon() {
  // Made when first shown rather than made hidden and shown later: hiding an
  // icon before it is embedded upsets GDK's update counting (a Gdk-CRITICAL
  // at every start).
  status_icon_ = gtk_status_icon_new();
  gtk_status_icon_set_title(status_icon_, title_.c_str());
  g_signal_connect(status_icon_, "size-changed",
                   G_CALLBACK(+[](GtkStatusIcon*, gint size, gpointer self) -> gboolean {
                     auto* icon = static_cast<XembedTrayIcon*>(self);
                     icon->size_ = size;
                     // Not while GTK is laying the tray icon out.
                     icon->post([icon] { icon->show_image(); });
                     return TRUE;
                   }),
                   this);
  // Left and right click both open the menu, as hosts do with the D-Bus item.
  g_signal_connect(status_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     static_cast<XembedTrayIcon*>(self)->popup(1, gtk_get_current_event_time());
                   }),
                   this);
  g_signal_connect(status_icon_, "popup-menu",
                   G_CALLBACK(+[](GtkStatusIcon*, guint button, guint time, gpointer self) {
                     static_cast<XembedTrayIcon*>(self)->popup(button, time);
                   }),
                   this);
  if (!tooltip_.empty()) gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  show_image();
}

void XembedTrayIcon::run(std::function<void(Icon&)> setup) {
  std::exception_ptr setup_failure;
  std::thread monitor([this, &setup, &setup_failure] {
    try {
      setup(*this);
    } catch (...) {
      setup_failure = std::current_exception();
      set_visible(false);
      stop();
    }
  });

  gtk_main();
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    tasks_.clear();
  }
  // The monitor ends once it finds the icon hidden; make sure it does.
  visible_.set(false);
  monitor.join();

  if (loop_failure_) std::rethrow_exception(loop_failure_);
  if (setup_failure) std::rethrow_exception(setup_failure);
}

void XembedTrayIcon::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  tasks_.push_back(std::move(task));
  // g_idle_add is the one GLib call other threads may make; the source runs
  // every task queued until it fires.
  if (!tasks_source_) tasks_source_ = g_idle_add(&XembedTrayIcon::run_tasks, this);
}

gboolean XembedTrayIcon::run_tasks(gpointer data) {
  auto* self = static_cast<XembedTrayIcon*>(data);
  std::deque<std::function<void()>> batch;
  bool stopping = false;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->tasks_source_ = 0;
    stopping = self->stop_requested_;
    // Tasks posted before stop() (hiding the icon, say) still run; later
    // ones are dropped.
    if (stopping) self->finished_ = true;
  }
  for (auto& task : batch) task();
  if (stopping) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void XembedTrayIcon::stop() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  stop_requested_ = true;
  if (!tasks_source_) tasks_source_ = g_idle_add(&XembedTrayIcon::run_tasks, this);
}

void XembedTrayIcon::set_visible(bool visible) {
  visible_.set(visible);
  // The task applies whatever the flag holds when it runs, so quick changes
  // settle on the last one.
  post([this] {
    const bool shown = visible_.get();
    if (!status_icon_ && shown) create_status_icon();
    if (status_icon_) gtk_status_icon_set_visible(status_icon_, shown);
  });
}

bool XembedTrayIcon::visible() const {
  return visible_.get();
}

void XembedTrayIcon::sleep(double seconds) {
  visible_.sleep(seconds);
}

void XembedTrayIcon::set_image(ImagePtr image) {
  std::lock_guard lock(posted_mutex_);
  if (!image || image == posted_image_) return;
  posted_image_ = image;
  post([this, image = std::move(image)]() mutable {
    image_ = std::move(image);
    show_image();
  });
}

void XembedTrayIcon::show_image() {
  if (!image_ || !status_icon_) return;
  const int size = size_ > 0 ? size_ : 24;
  if (GdkPixbuf* pixbuf = to_pixbuf(pixmap_for(*image_, size))) {
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
    g_object_unref(pixbuf);
  }
}

void XembedTrayIcon::set_tooltip(std::string text) {
  std::lock_guard lock(posted_mutex_);
  if (text == posted_tooltip_) return;
  posted_tooltip_ = text;
  post([this, text = std::move(text)]() mutable {
    tooltip_ = std::move(text);
    // Plain text: the summary line shows verbatim.
    if (status_icon_) gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
  });
}

void XembedTrayIcon::rebuild_menu() {
  // The menu is built from the program's items each time it opens, so it
  // never shows stale readings; one open now is left as it is.
}

void XembedTrayIcon::refresh_menu_labels() {
  // Only a menu that is open can be stale; one of another shape is left as
  // it is, and the next one opened is built afresh.
  post([this] {
    if (menu_ && gtk_widget_get_visible(menu_)) relabel_gtk_menu(menu_, menu_builder_);
  });
}

void XembedTrayIcon::popup(guint button, guint32 time) {
  drop_menu();
  GtkWidget* menu = build_gtk_menu(menu_builder_, *this);
  if (!menu) return;
  menu_ = GTK_WIDGET(g_object_ref_sink(menu));
  gtk_menu_popup(GTK_MENU(menu_), nullptr, nullptr, gtk_status_icon_position_menu, status_icon_,
                 button, time);
}

void XembedTrayIcon::drop_menu() {
  if (!menu_) return;
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
  menu_ = nullptr;
}

IconPlace XembedTrayIcon::place() const {
  return status_icon_ && gtk_status_icon_is_embedded(status_icon_) ? IconPlace::panel_tray
                                                                   : IconPlace::no_tray;
}

void XembedTrayIcon::show_notification(std::string message, std::string title) {
  post_notification(std::move(message), std::move(title), std::nullopt, Notifier::Urgency::normal);
}

void XembedTrayIcon::withdraw_notification() {
  post([this] { notifier_->withdraw(); });
}

void XembedTrayIcon::show_notification_with_action(std::string message, std::string title,
                                                   NotificationAction action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::normal);
}

void XembedTrayIcon::show_critical_notification(std::string message, std::string title,
                                                std::optional<NotificationAction> action) {
  post_notification(std::move(message), std::move(title), std::move(action),
                    Notifier::Urgency::critical);
}

void XembedTrayIcon::post_notification(std::string message, std::string title,
                                       std::optional<NotificationAction> action,
                                       Notifier::Urgency urgency) {
  post([this, message = std::move(message), title = std::move(title), action = std::move(action),
        urgency] {
    Notifier::Button button;
    if (action) button = {action->key, action->label, [this, run = action->run] { run(*this); }};
    notifier_->show(title, message, image_, std::move(button), urgency);
  });
}

void XembedTrayIcon::show_notice(std::string kind, std::string message, std::string title) {
  post([this, kind = std::move(kind), message = std::move(message), title = std::move(title)] {
    notifier_->show_notice(kind, title, message, image_);
  });
}

void XembedTrayIcon::withdraw_notice(std::string kind) {
  post([this, kind = std::move(kind)] { notifier_->withdraw_notice(kind); });
}

}  // namespace tolvek::platform
