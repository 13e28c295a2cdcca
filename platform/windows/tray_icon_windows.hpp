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

// Another start of the program finds the copy that runs for the same home
// by this property of its window, whose value is the home's tag, and sends
// it this registered message; the window answers kAnotherStartAnswered.
// Only programs on the same desktop of the same session reach the window,
// and the message carries nothing to trust.
inline constexpr wchar_t kHomeProperty[] = L"TolvekTrayHome";
inline constexpr wchar_t kAnotherStartMessage[] = L"TolvekTrayAnotherStart";
inline constexpr LRESULT kAnotherStartAnswered = 1;
// The home's tag: as many bits of its hash as a handle holds, never null.
HANDLE home_tag(const std::string& home_hash);

// The tray facility over Win32. The thread that creates it owns the hidden
// window and is the event thread: only that thread touches the shell, the
// menu and the icon handles. Other threads post their operations to it.
class WindowsIcon final : public Icon {
 public:
  // `shell` is Shell_NotifyIconW, or a stand-in in tests. With a home, the
  // window carries its tag and answers another start, and the shell knows
  // the icon by a GUID made from the program's path and the home.
  WindowsIcon(std::string name, ImagePtr image, MenuBuilder menu, NotifyIcon::Shell shell,
              IconHome home = {});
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
  void show_notice(std::string kind, std::string message, std::string title) override;
  void withdraw_notice(std::string kind) override;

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
  // Runs `change` on the balloons, then times the balloon it put on screen.
  void change_balloons(const std::function<void()>& change);
  void on_balloon_event(UINT event);
  void apply_image(ImagePtr image);
  void build_menu();
  void on_notify(WPARAM wparam, LPARAM lparam);
  void show_menu(POINT anchor);
  int icon_size(int metric) const;

  const DWORD thread_id_;
  const ComScope com_;
  const UINT taskbar_created_;
  const UINT another_start_;
  const IconHome home_;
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
