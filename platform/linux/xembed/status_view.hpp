#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/tray.hpp"

namespace tolvek::platform {

// One status icon in the X tray: its image drawn at the tray's size, its
// tooltip, and its menu, built afresh from the program's items each time it
// opens (left and right click alike). GTK thread only.
class StatusView {
 public:
  // The menu's actions are called with `actions`.
  StatusView(std::string title, MenuBuilder menu, Icon& actions);
  ~StatusView();
  StatusView(const StatusView&) = delete;
  StatusView& operator=(const StatusView&) = delete;

  void set_shown(bool shown);
  void set_image(ImagePtr image);
  const ImagePtr& image() const { return image_; }
  void set_tooltip(std::string text);
  // Updates the labels of the menu that is open, if it still has the shape
  // the builder gives.
  void refresh_menu_labels();
  // Docked in a tray now.
  bool embedded() const;

 private:
  void create();
  void destroy();
  void show_image();
  void popup(guint button, guint32 time);
  void drop_menu();

  std::string title_;
  MenuBuilder menu_builder_;
  Icon& actions_;
  ImagePtr image_;
  std::string tooltip_;
  GtkStatusIcon* status_icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
  int size_ = 0;
  guint redraw_source_ = 0;
};

}  // namespace tolvek::platform
