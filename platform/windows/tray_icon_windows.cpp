#include "platform/windows/tray_icon_windows.hpp"

#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/monitor_thread.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/hresult_text.hpp"
#include "platform/windows/icon_guid.hpp"
#include "platform/windows/room_icon_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// Operations posted from other threads; the payload is a heap-allocated task.
constexpr UINT kTaskMessage = WM_APP + 2;
constexpr UINT kStopMessage = WM_APP + 3;

// Long enough for any caller; keeps the deadline arithmetic far from overflow.
constexpr double kLongestSleep = 24 * 60 * 60;

using Task = std::function<void()>;

HINSTANCE instance() {
  return GetModuleHandleW(nullptr);
}

void register_window_class(WNDPROC procedure) {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance();
  window_class.lpszClassName = kTrayWindowClass;
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("cannot register the tray window class: " + last_error_text());
  }
}

}  // namespace

HANDLE home_tag(const std::string& home_hash) {
  std::uintptr_t tag = 0;
  for (std::size_t i = 0; i < home_hash.size() && i < 2 * sizeof tag; ++i) {
    const char c = home_hash[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
    tag = (tag << 4) | static_cast<std::uintptr_t>(digit);
  }
  return reinterpret_cast<HANDLE>(tag != 0 ? tag : 1);
}

WindowsIcon::WindowsIcon(std::string name, ImagePtr image, MenuBuilder menu,
                         NotifyIcon::Shell shell, IconHome home)
    : thread_id_(GetCurrentThreadId()),
      taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")),
      another_start_(home.hash.empty() ? 0 : RegisterWindowMessageW(kAnotherStartMessage)),
      home_(std::move(home)),
      shell_(std::move(shell)) {
  register_window_class(&window_procedure);
  // A hidden top-level window, not a message-only one: only top-level
  // windows get the "TaskbarCreated" broadcast after the shell restarts.
  window_ = CreateWindowExW(0, kTrayWindowClass, widen(name).c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                            nullptr, nullptr, instance(), this);
  if (window_ == nullptr) {
    throw std::runtime_error("cannot create the tray window: " + last_error_text());
  }
  if (taskbar_created_ != 0) {
    // Also when running elevated, where broadcasts from the shell are filtered.
    ChangeWindowMessageFilterEx(window_, taskbar_created_, MSGFLT_ALLOW, nullptr);
  }
  std::optional<GUID> guid;
  if (!home_.hash.empty()) {
    SetPropW(window_, kHomeProperty, home_tag(home_.hash));
    guid = icon_guid(folded_program_path(), home_.hash, "");
  }
  program_ = std::make_unique<ShellIcon>(*this, window_, NotifyIcon::kId, kNotifyCallbackMessage,
                                         shell_, guid, std::move(menu));
  try {
    program_->set_image(std::move(image));
  } catch (...) {
    program_.reset();
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    RemovePropW(window_, kHomeProperty);
    DestroyWindow(window_);
    throw;
  }
  program_->build_menu();
}

WindowsIcon::~WindowsIcon() {
  discard_pending_tasks();
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  // Rooms' icons go before the program's, which then has nothing to
  // come back for.
  drop_leaving_rooms();
  finished_.clear();
  rooms_.clear();
  program_.reset();
  RemovePropW(window_, kHomeProperty);
  DestroyWindow(window_);
  // Fails harmlessly while another icon still uses the class.
  UnregisterClassW(kTrayWindowClass, instance());
}

LRESULT CALLBACK WindowsIcon::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* icon = reinterpret_cast<WindowsIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Before the icon has fully made its window, everything goes to the default.
  if (icon == nullptr || icon->window_ == nullptr) {
    return DefWindowProcW(window, message, wparam, lparam);
  }
  return icon->handle(message, wparam, lparam);
}

LRESULT WindowsIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kTaskMessage: {
      const std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
      try {
        (*task)();
      } catch (...) {
        // Nobody waits for a posted operation; a failed one leaves the icon
        // as it was.
      }
      return 0;
    }
    case kStopMessage:
      PostQuitMessage(0);
      return 0;
    case kNotifyCallbackMessage:
      program_->on_notify(wparam, lparam);
      drop_finished_rooms();
      return 0;
    case WM_TIMER:
      if (program_->on_timer(wparam)) {
        return 0;
      }
      for (const auto& room : rooms_) {
        if (room->on_timer(wparam)) {
          return 0;
        }
      }
      break;
    case WM_INITMENUPOPUP: {
      const auto submenu = reinterpret_cast<HMENU>(wparam);
      if (program_->on_init_menu_popup(submenu)) {
        return 0;
      }
      // A room that went while its menu is open still shows that menu.
      for (const auto* icons : {&rooms_, &finished_}) {
        for (const auto& room : *icons) {
          if (room->on_init_menu_popup(submenu)) {
            return 0;
          }
        }
      }
      break;
    }
    case WM_DPICHANGED:
      program_->dpi_changed();
      for (const auto& room : rooms_) {
        room->dpi_changed();
      }
      return 0;
    case WM_CLOSE:
      // Someone asked the program to end (taskkill, for one): end it the way
      // "Quit" does, rather than losing the window and running on without it.
      set_visible(false);
      stop();
      return 0;
    default:
      break;
  }
  if (message == another_start_ && another_start_ != 0) {
    // Hidden: this copy is ending, and the caller waits for it to end.
    if (!visible_.load()) {
      return 0;
    }
    if (home_.another_start) {
      try {
        home_.another_start(*this, IconPlace::notification_area);
      } catch (...) {
        // Answered all the same; the notice is only a courtesy.
      }
    }
    return kAnotherStartAnswered;
  }
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    // In the order they were first added, so the rooms keep theirs.
    program_->taskbar_created();
    for (const auto& room : rooms_) {
      room->taskbar_created();
    }
    return 0;
  }
  if (message >= room_callback_message(kFirstRoomId) &&
      message <= room_callback_message(kLastRoomId)) {
    if (ShellIcon* room = find_icon(message - kRoomCallbackMessages); room != nullptr) {
      room->on_notify(wparam, lparam);
    }
    drop_finished_rooms();
    return 0;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void WindowsIcon::dispatch(Task task) {
  if (GetCurrentThreadId() == thread_id_) {
    task();
    return;
  }
  auto payload = std::make_unique<Task>(std::move(task));
  if (PostMessageW(window_, kTaskMessage, 0, reinterpret_cast<LPARAM>(payload.get()))) {
    payload.release();  // the window procedure owns it now
  }
  // Otherwise the queue is full or the window gone: the operation is
  // dropped and its payload freed here.
}

void WindowsIcon::discard_pending_tasks() {
  MSG message;
  while (PeekMessageW(&message, window_, kTaskMessage, kTaskMessage, PM_REMOVE)) {
    delete reinterpret_cast<Task*>(message.lParam);
  }
}

void WindowsIcon::run(std::function<void(Icon&)> setup) {
  if (GetCurrentThreadId() != thread_id_) {
    throw std::logic_error("the tray's event loop must run on the thread that created it");
  }
  {
    const std::lock_guard lock(mutex_);
    looping_ = true;
  }
  MonitorThread monitor(*this, std::move(setup));

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // Without the event loop nothing can be shown any more. Hiding is also
  // the monitor's signal to finish its cycle, so the join below can't wait
  // for ever when stop() came without a hide.
  {
    const std::lock_guard lock(mutex_);
    looping_ = false;
  }
  called_.notify_all();
  set_visible(false);
  const std::exception_ptr failure = monitor.finish(nullptr);
  discard_pending_tasks();
  drop_leaving_rooms();
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void WindowsIcon::stop() {
  if (GetCurrentThreadId() == thread_id_) {
    PostQuitMessage(0);
  } else {
    PostMessageW(window_, kStopMessage, 0, 0);
  }
}

void WindowsIcon::set_visible(bool visible) {
  {
    const std::lock_guard lock(mutex_);
    visible_.store(visible);
  }
  visibility_changed_.notify_all();
  dispatch([this] { sync_visibility(); });
}

void WindowsIcon::sleep(double seconds) {
  if (!(seconds > 0)) {
    return;  // also NaN
  }
  const std::chrono::duration<double> span(std::min(seconds, kLongestSleep));
  std::unique_lock lock(mutex_);
  visibility_changed_.wait_for(lock, span, [this] { return !visible_.load(); });
}

void WindowsIcon::set_image(ImagePtr image) {
  if (!image) {
    throw std::invalid_argument("set_image: no image");
  }
  dispatch([this, image = std::move(image)] { program_->set_image(image); });
}

void WindowsIcon::set_tooltip(std::string text) {
  dispatch([this, tip = widen(text)] { program_->set_tip(tip); });
}

void WindowsIcon::rebuild_menu() {
  dispatch([this] { program_->build_menu(); });
}

void WindowsIcon::refresh_menu_labels() {
  dispatch([this] { program_->refresh_menu_labels(); });
}

void WindowsIcon::show_notification(std::string message, std::string title) {
  dispatch([this, text = widen(message), heading = widen(title)] {
    program_->show_alert(heading, text);
  });
}

void WindowsIcon::withdraw_notification() {
  dispatch([this] { program_->withdraw_alert(); });
}

void WindowsIcon::show_notice(std::string kind, std::string message, std::string title) {
  dispatch([this, kind = std::move(kind), text = widen(message), heading = widen(title)] {
    notice_icon().show_notice(kind, heading, text);
  });
}

void WindowsIcon::withdraw_notice(std::string kind) {
  // From every icon: the notice may have been shown on one that held the
  // notices then.
  dispatch([this, kind = std::move(kind)] {
    program_->withdraw_notice(kind);
    for (const auto& room : rooms_) {
      room->withdraw_notice(kind);
    }
  });
}

ShellIcon& WindowsIcon::notice_icon() {
  return rooms_.empty() ? *program_ : *rooms_.front();
}

ShellIcon* WindowsIcon::find_icon(UINT id) {
  if (id == program_->id()) {
    return program_.get();
  }
  for (const auto& room : rooms_) {
    if (room->id() == id) {
      return room.get();
    }
  }
  return nullptr;
}

void WindowsIcon::with_icon(UINT id, std::function<void(ShellIcon&)> task) {
  dispatch([this, id, task = std::move(task)] {
    if (ShellIcon* icon = find_icon(id); icon != nullptr) {
      task(*icon);
    }
  });
}

// The rooms stand in the program icon's place: it is in the tray only while
// there are none.
void WindowsIcon::sync_visibility() {
  const bool wanted = visible_.load();
  for (const auto& room : rooms_) {
    room->show(wanted);
  }
  program_->show(wanted && rooms_.empty());
}

bool WindowsIcon::call(const std::function<void()>& task) {
  if (GetCurrentThreadId() == thread_id_) {
    task();
    return true;
  }
  auto done = std::make_shared<bool>(false);  // guarded by mutex_
  {
    const std::lock_guard lock(mutex_);
    if (!looping_) {
      return false;
    }
  }
  dispatch([this, &task, done] {
    task();
    {
      const std::lock_guard lock(mutex_);
      *done = true;
    }
    called_.notify_all();
  });
  std::unique_lock lock(mutex_);
  called_.wait(lock, [&] { return *done || !looping_; });
  return *done;
}

std::unique_ptr<Icon> WindowsIcon::add_room_icon(RoomIdentity room, ImagePtr image,
                                                 MenuBuilder menu) {
  auto own = std::make_unique<RoomIcon>(*this);
  UINT id = 0;
  std::exception_ptr failure;
  const bool made = call([&] {
    try {
      id = create_room(*own, room, std::move(image), std::move(menu));
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) {
    std::rethrow_exception(failure);
  }
  if (!made) {
    throw std::runtime_error("the tray has stopped; no icon for " + room.title);
  }
  own->attach(id);
  return own;
}

UINT WindowsIcon::create_room(Icon& owner, const RoomIdentity& room, ImagePtr image,
                              MenuBuilder menu) {
  // The lowest id free, so the same rooms get the same ids in every run.
  UINT id = kFirstRoomId;
  while (find_icon(id) != nullptr ||
         std::any_of(finished_.begin(), finished_.end(),
                     [id](const auto& gone) { return gone->id() == id; })) {
    ++id;
  }
  if (id > kLastRoomId) {
    throw std::runtime_error("too many icons for one window");
  }
  std::optional<GUID> guid;
  if (!home_.hash.empty()) {
    guid = icon_guid(folded_program_path(), home_.hash, room.key);
  }
  auto icon = std::make_unique<ShellIcon>(owner, window_, id, room_callback_message(id), shell_,
                                          guid, std::move(menu));
  icon->set_tip(widen(room.title));
  icon->set_image(std::move(image));
  icon->build_menu();
  rooms_.push_back(std::move(icon));
  sync_visibility();
  return id;
}

void WindowsIcon::remove_room(UINT id) {
  if (!call([this, id] { drop_room(id); })) {
    const std::lock_guard lock(mutex_);
    leaving_.push_back(id);
  }
}

void WindowsIcon::drop_leaving_rooms() {
  std::vector<UINT> leaving;
  {
    const std::lock_guard lock(mutex_);
    leaving.swap(leaving_);
  }
  for (const UINT id : leaving) {
    drop_room(id);
  }
}

void WindowsIcon::drop_room(UINT id) {
  const auto it = std::find_if(rooms_.begin(), rooms_.end(),
                               [id](const auto& room) { return room->id() == id; });
  if (it == rooms_.end()) {
    return;
  }
  std::unique_ptr<ShellIcon> room = std::move(*it);
  rooms_.erase(it);
  room->orphan();
  room->show(false);
  if (room->in_menu()) {
    finished_.push_back(std::move(room));  // its menu code is still running
  }
  // The last room gone, the program's icon is back.
  sync_visibility();
}

void WindowsIcon::drop_finished_rooms() {
  std::erase_if(finished_, [](const auto& room) { return !room->in_menu(); });
}

std::unique_ptr<Icon> create_icon(std::string name, ImagePtr image, MenuBuilder menu,
                                  IconHome home) {
  return std::make_unique<WindowsIcon>(
      std::move(name), std::move(image), std::move(menu),
      [](DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); },
      std::move(home));
}

}  // namespace tolvek::platform
