#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/tray.hpp"
#include "platform/windows/image.hpp"
#include "platform/windows/notify_icon.hpp"
#include "platform/windows/popup_menu.hpp"

namespace tolvek::platform {

// One icon of the program's window in the notification area, with its own
// image, tooltip, menu and balloons: the program's icon, or a room's. The
// window routes the shell's reports and its timers here by the icon's id.
// Window thread only.
class ShellIcon {
 public:
  // `owner` is the Icon the menu's actions are given.
  ShellIcon(Icon& owner, HWND window, UINT id, UINT callback_message, NotifyIcon::Shell shell,
            std::optional<GUID> guid, MenuBuilder menu);
  ~ShellIcon();
  ShellIcon(const ShellIcon&) = delete;
  ShellIcon& operator=(const ShellIcon&) = delete;

  UINT id() const { return notify_.id(); }
  UINT callback_message() const { return callback_message_; }

  // Adds the icon to the notification area or removes it.
  void show(bool wanted);
  // After "TaskbarCreated": the restarted shell knows no icons.
  void taskbar_created();
  // Whether `timer` was this icon's, handled.
  bool on_timer(UINT_PTR timer);

  void set_image(ImagePtr image);
  void dpi_changed();
  void set_tip(const std::wstring& tip);
  void build_menu();
  void refresh_menu_labels();
  void show_alert(const std::wstring& title, const std::wstring& text);
  void withdraw_alert();
  void show_notice(const std::string& kind, const std::wstring& title, const std::wstring& text);
  void withdraw_notice(const std::string& kind);
  // What the shell sent with the icon's callback message.
  void on_notify(WPARAM wparam, LPARAM lparam);
  // WM_INITMENUPOPUP: whether `submenu` was this icon's, made now if it is
  // built as it opens.
  bool on_init_menu_popup(HMENU submenu) { return menu_.open(submenu); }

  // The icon is leaving: no action of its menu runs any more, as the Icon
  // they would be given is gone.
  void orphan() { owner_ = nullptr; }
  // While its menu is open or its action runs, the icon must not be
  // destroyed.
  bool in_menu() const { return in_menu_; }

 private:
  void add();
  void retry_add();
  void schedule_add_retry();
  void cancel_add_retry();
  // Runs `change` on the balloons, then times the balloon it put on screen.
  void change_balloons(const std::function<void()>& change);
  void on_balloon_event(UINT event);
  void apply_image(ImagePtr image);
  void show_menu(POINT anchor);
  int icon_size(int metric) const;
  UINT_PTR add_retry_timer() const;
  UINT_PTR balloon_timer() const;

  Icon* owner_;
  const HWND window_;
  const UINT callback_message_;
  const MenuBuilder builder_;
  NotifyIcon notify_;
  ImagePtr image_;
  UniqueIcon icon_;
  UniqueIcon balloon_icon_;
  PopupMenu menu_;
  bool tracking_ = false;
  bool in_menu_ = false;
  bool rebuild_pending_ = false;
  // Adding the icon again after the shell refused it: the pause before the
  // next try, and how long the tries have waited so far (milliseconds).
  UINT add_retry_pause_ = 0;
  UINT add_retry_waited_ = 0;
};

}  // namespace tolvek::platform
