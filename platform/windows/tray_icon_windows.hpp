#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"
#include "platform/windows/com_scope.hpp"
#include "platform/windows/notify_icon.hpp"
#include "platform/windows/shell_icon.hpp"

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

// Each room's icon gets its own callback message: the window tells the
// icons apart by it, whatever the shell reports of their ids.
inline constexpr UINT kRoomCallbackMessages = WM_APP + 16;
// The id of the program's icon is 1; rooms have 2 and up, the lowest free.
inline constexpr UINT kFirstRoomId = 2;
inline constexpr UINT kLastRoomId = 255;
inline constexpr UINT room_callback_message(UINT id) {
  return kRoomCallbackMessages + id;
}

// The tray facility over Win32. The thread that creates it owns the hidden
// window and is the event thread: only that thread touches the shell, the
// menus and the icon handles. Other threads post their operations to it.
// Rooms' icons are further icons of the same window, in the program icon's
// place while any lives.
class WindowsIcon final : public Icon {
 public:
  // `shell` is Shell_NotifyIconW, or a stand-in in tests. With a home, the
  // window carries its tag and answers another start, and the shell knows
  // the icons by GUIDs made from the program's path, the home and the room.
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
  std::unique_ptr<Icon> add_room_icon(RoomIdentity room, ImagePtr image, MenuBuilder menu) override;

  HWND window() const { return window_; }

  // Runs `task` on the window thread with the icon of id `id`, if it is
  // still there: now on that thread, else posted.
  void with_icon(UINT id, std::function<void(ShellIcon&)> task);
  // Removes the room icon of id `id` from the tray, from any thread; from
  // another one it returns once the shell has been told, or once the event
  // loop has ended (the icon then goes when run() returns).
  void remove_room(UINT id);

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void dispatch(std::function<void()> task);
  // Runs `task` on the window thread and waits for it; false when the
  // event loop has ended, and with it the chance to run it.
  bool call(const std::function<void()>& task);
  void discard_pending_tasks();

  // Window thread only.
  ShellIcon* find_icon(UINT id);
  void sync_visibility();
  UINT create_room(Icon& owner, const RoomIdentity& room, ImagePtr image, MenuBuilder menu);
  void drop_room(UINT id);
  void drop_leaving_rooms();
  void drop_finished_rooms();
  // Where a notice goes: the program's icon, or while rooms stand in its
  // place, the first room's.
  ShellIcon& notice_icon();

  const DWORD thread_id_;
  const ComScope com_;
  const UINT taskbar_created_;
  const UINT another_start_;
  const IconHome home_;
  const NotifyIcon::Shell shell_;
  HWND window_ = nullptr;
  std::unique_ptr<ShellIcon> program_;
  // In the order they came, which is the order they are shown in.
  std::vector<std::unique_ptr<ShellIcon>> rooms_;
  // Rooms removed while their menu was open, destroyed once it closes.
  std::vector<std::unique_ptr<ShellIcon>> finished_;

  // The visible flag, also the monitor's signal to end; the mutex and
  // condition variable let sleep() end early when the icon is hidden.
  std::atomic<bool> visible_{false};
  std::mutex mutex_;
  std::condition_variable visibility_changed_;
  // Guarded by mutex_: whether the event loop runs, and the rooms removed
  // after it ended, which go when run() returns.
  bool looping_ = false;
  std::vector<UINT> leaving_;
  std::condition_variable called_;
};

}  // namespace tolvek::platform
