#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

#include "platform/tray.hpp"
#include "platform/windows/image.hpp"

namespace tolvek::platform {

// The menu as it was last built: a popup menu handle and the items behind
// its command ids. Built and used on the window's thread only.
class PopupMenu {
 public:
  PopupMenu() = default;
  ~PopupMenu();
  PopupMenu(PopupMenu&& other) noexcept;
  PopupMenu& operator=(PopupMenu&& other) noexcept;
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  // Calls `builder`, and through the items the submenu builders (but those
  // built as they open, which get a placeholder line until then), and makes
  // the menu. A failing main builder throws; a failing submenu builder or
  // check test only affects its own item (see popup_menu.cpp).
  static PopupMenu build(const MenuBuilder& builder);

  // Gives the items the labels `builder` gives now, in place, so a menu
  // that is open shows them; false, changing nothing, where the new items
  // are not the same kinds in the same places (or the builder fails).
  bool relabel(const MenuBuilder& builder);

  // On WM_INITMENUPOPUP: where `submenu` is one built as it opens, makes
  // its items now with their builder; false, changing nothing, for any
  // other menu.
  bool open(HMENU submenu);

  HMENU handle() const { return menu_; }
  // The item chosen with command id `id`, or nullptr for an unknown id.
  const MenuItem* item(UINT id) const;

 private:
  void append(HMENU menu, const std::vector<MenuItem>& items, int depth);

  // A submenu built as it opens, and the command ids its items last took.
  struct Opening {
    HMENU menu;
    MenuBuilder builder;
    int depth;
    std::size_t first_command;
    std::size_t end_command;
  };

  HMENU menu_ = nullptr;
  std::vector<Opening> openings_;
  std::vector<MenuItem> commands_;  // command id n is commands_[n - 1]
  // The items' images; the menu only refers to them, so they go after it.
  std::vector<UniqueBitmap> bitmaps_;
};

// A label as the menu shows it verbatim: "&" would otherwise underline the
// next character and vanish.
std::wstring menu_label(std::string_view utf8);

}  // namespace tolvek::platform
