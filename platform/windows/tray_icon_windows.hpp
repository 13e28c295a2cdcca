#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tray.hpp"
#include "platform/windows/com_scope.hpp"
#include "platform/windows/image.hpp"
#include "platform/windows/notify_icon.hpp"
#include "platform/windows/popup_menu.hpp"

namespace tolvek::platform {

// The class of the icon's hidden window, by which tests find it.
inline constexpr wchar_t kTrayWindowClass[] = L"TolvekTrayWindow";
// What the shell sends to the window for clicks on the icon.
inline constexpr UINT kNotifyCallbackMessage = WM_APP + 1;

// The tray facility over Win32. The thread that creates it owns the hidden
// window and is the event thread: only that thread touches the shell, the
// menu and the icon handles. Other threads post their operations to it.
class WindowsIcon final : public Icon {
 public:
  // `shell` is Shell_NotifyIconW, or a stand-in in tests.
  WindowsIcon(std::string name, ImagePtr image, MenuBuilder menu, NotifyIcon::Shell shell);
  ~WindowsIcon() override;
  WindowsIcon(const WindowsIcon&) = delete;
  WindowsIcon& operator=(const WindowsIcon&) = delete;

  void run(std::function<void(Icon&)> setup) override;
  void stop() override;
  void set_visible(bool visible) override;
  bool visible() const override { return visible_.load(); }
  void sleep(double seconds) override;
  void set_image(ImagePtr image) override;
  void set_tooltip(std::string text) override;
  void rebuild_menu() override;
  void refresh_menu_labels() override;
  void show_notification(std::string message, std::string title) override;
  void withdraw_notification() override;

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void dispatch(std::function<void()> task);
  void discard_pending_tasks();

  // Window thread only.
  void sync_visibility();
  void add_icon();
  void retry_add();
  void schedule_add_retry();
  void cancel_add_retry();
  void show_balloon(const std::wstring& title, const std::wstring& text);
  void apply_image(ImagePtr image);
  void build_menu();
  void on_notify(WPARAM wparam, LPARAM lparam);
  void show_menu(POINT anchor);
  int icon_size(int metric) const;

  const DWORD thread_id_;
  const ComScope com_;
  const UINT taskbar_created_;
  const MenuBuilder builder_;
  HWND window_ = nullptr;
  std::optional<NotifyIcon> notify_;
  ImagePtr image_;
  UniqueIcon icon_;
  UniqueIcon balloon_icon_;
  PopupMenu menu_;
  bool tracking_ = false;
  bool rebuild_pending_ = false;
  // Adding the icon again after the shell refused it: the pause before the
  // next try, and how long the tries have waited so far (milliseconds).
  UINT add_retry_pause_ = 0;
  UINT add_retry_waited_ = 0;

  // The visible flag, also the monitor's signal to end; the mutex and
  // condition variable let sleep() end early when the icon is hidden.
  std::atomic<bool> visible_{false};
  std::mutex mutex_;
  std::condition_variable visibility_changed_;
};

}  // namespace tolvek::platform
