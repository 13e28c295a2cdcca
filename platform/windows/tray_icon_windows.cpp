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

#include "platform/windows/final_path.hpp"
#include "platform/windows/hresult_text.hpp"
#include "platform/windows/icon_guid.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// Operations posted from other threads; the payload is a heap-allocated task.
constexpr UINT kTaskMessage = WM_APP + 2;
constexpr UINT kStopMessage = WM_APP + 3;

// Long enough for any caller; keeps the deadline arithmetic far from overflow.
constexpr double kLongestSleep = 24 * 60 * 60;

// At sign-in the program can start before the taskbar exists, and a busy
// shell can refuse an icon: it is added again after a pause that grows from
// half a second to a few seconds, for a few minutes. After that only
// "TaskbarCreated" brings it back.
constexpr UINT_PTR kAddRetryTimer = 1;
constexpr UINT kFirstAddRetryPause = 500;
constexpr UINT kLongestAddRetryPause = 4000;
constexpr UINT kAddRetryPeriod = 5 * 60 * 1000;

// A balloon on screen is timed: shells that don't say when it has gone
// would otherwise keep a notice waiting behind it for ever.
constexpr UINT_PTR kBalloonTimer = 2;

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
      builder_(std::move(menu)) {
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
  notify_.emplace(window_, kNotifyCallbackMessage, std::move(shell), guid);
  try {
    if (image) {
      apply_image(std::move(image));
    }
  } catch (...) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    RemovePropW(window_, kHomeProperty);
    DestroyWindow(window_);
    throw;
  }
  build_menu();
}

WindowsIcon::~WindowsIcon() {
  discard_pending_tasks();
  notify_->hide();
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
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
      on_notify(wparam, lparam);
      return 0;
    case WM_TIMER:
      if (wparam == kAddRetryTimer) {
        retry_add();
        return 0;
      }
      if (wparam == kBalloonTimer) {
        change_balloons([this] { notify_->balloon_timed_out(); });
        return 0;
      }
      break;
    case WM_DPICHANGED:
      try {
        apply_image(image_);
      } catch (...) {
        // The icon keeps its old size.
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
    // A shell that has just started takes icons: a new round of tries.
    cancel_add_retry();
    if (notify_->shown()) {
      change_balloons([this] { add_icon(); });
    }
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
  std::exception_ptr failure;
  std::thread monitor([this, &setup, &failure] {
    try {
      if (setup) {
        setup(*this);
      }
    } catch (...) {
      // Ends the event loop; run() rethrows on the event thread.
      failure = std::current_exception();
      set_visible(false);
      stop();
    }
  });

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  // Without the event loop nothing can be shown any more. Hiding is also
  // the monitor's signal to finish its cycle, so the join below can't wait
  // for ever when stop() came without a hide.
  set_visible(false);
  monitor.join();
  discard_pending_tasks();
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
  dispatch([this, image = std::move(image)] { apply_image(image); });
}

void WindowsIcon::set_tooltip(std::string text) {
  dispatch([this, tip = widen(text)] { notify_->set_tip(tip); });
}

void WindowsIcon::rebuild_menu() {
  dispatch([this] { build_menu(); });
}

void WindowsIcon::refresh_menu_labels() {
  dispatch([this] {
    // A closed menu is simply built again; one open now takes the new labels
    // where it can, and is rebuilt once closed where it can't.
    if (!tracking_ || !menu_.relabel(builder_)) {
      build_menu();
    }
  });
}

void WindowsIcon::show_notification(std::string message, std::string title) {
  dispatch([this, text = widen(message), heading = widen(title)] {
    change_balloons([&] { show_balloon(heading, text); });
  });
}

void WindowsIcon::withdraw_notification() {
  dispatch([this] { change_balloons([this] { notify_->withdraw_balloon(); }); });
}

void WindowsIcon::show_notice(std::string kind, std::string message, std::string title) {
  dispatch([this, kind = std::move(kind), text = widen(message), heading = widen(title)] {
    change_balloons([&] { notify_->show_notice(kind, heading, text); });
  });
}

void WindowsIcon::withdraw_notice(std::string kind) {
  dispatch(
      [this, kind = std::move(kind)] { change_balloons([&] { notify_->withdraw_notice(kind); }); });
}

void WindowsIcon::change_balloons(const std::function<void()>& change) {
  const unsigned before = notify_->balloons_sent();
  change();
  if (notify_->balloons_sent() != before) {
    SetTimer(window_, kBalloonTimer, notify_->balloon_hold(), nullptr);
  } else if (!notify_->balloon_on_screen()) {
    KillTimer(window_, kBalloonTimer);
  }
}

void WindowsIcon::on_balloon_event(UINT event) {
  change_balloons([&] {
    if (event == NIN_BALLOONSHOW) {
      notify_->balloon_shown();
    } else {
      notify_->balloon_gone();
    }
  });
  // Shown: timed afresh, now that the shell is known to report the end.
  if (event == NIN_BALLOONSHOW && notify_->balloon_on_screen()) {
    SetTimer(window_, kBalloonTimer, notify_->balloon_hold(), nullptr);
  }
}

// Applies the visible flag as it is now, not as it was when the task was
// posted: a hide made directly on this thread must not be undone by a show
// that was still queued.
void WindowsIcon::sync_visibility() {
  const bool wanted = visible_.load();
  if (wanted && !notify_->shown()) {
    change_balloons([this] { add_icon(); });
  } else if (!wanted && notify_->shown()) {
    cancel_add_retry();
    notify_->hide();
  }
}

void WindowsIcon::add_icon() {
  notify_->show();
  if (!notify_->added()) {
    schedule_add_retry();
  }
}

void WindowsIcon::retry_add() {
  KillTimer(window_, kAddRetryTimer);
  if (!notify_->shown() || notify_->added()) {
    return;
  }
  change_balloons([this] { notify_->restore(); });
  if (notify_->added()) {
    cancel_add_retry();
  } else {
    schedule_add_retry();
  }
}

void WindowsIcon::schedule_add_retry() {
  if (add_retry_waited_ >= kAddRetryPeriod) {
    return;  // given up; "TaskbarCreated" starts a new round
  }
  add_retry_pause_ = add_retry_pause_ == 0 ? kFirstAddRetryPause
                                           : std::min(add_retry_pause_ * 2, kLongestAddRetryPause);
  add_retry_waited_ += add_retry_pause_;
  SetTimer(window_, kAddRetryTimer, add_retry_pause_, nullptr);
}

void WindowsIcon::cancel_add_retry() {
  KillTimer(window_, kAddRetryTimer);
  add_retry_pause_ = 0;
  add_retry_waited_ = 0;
}

void WindowsIcon::show_balloon(const std::wstring& title, const std::wstring& text) {
  // The band's image, as the icon shows it, at the size of large icons.
  UniqueIcon image;
  if (image_) {
    try {
      image = make_icon(*image_, icon_size(SM_CXICON));
    } catch (...) {
      // The balloon comes with the shell's information symbol instead.
    }
  }
  notify_->show_balloon(title, text, image.get());
  // Kept until the next balloon: the shell may show it after this call.
  balloon_icon_ = std::move(image);
}

int WindowsIcon::icon_size(int metric) const {
  UINT dpi = GetDpiForWindow(window_);
  if (dpi == 0) {
    dpi = USER_DEFAULT_SCREEN_DPI;
  }
  const int size = GetSystemMetricsForDpi(metric, dpi);
  if (size > 0) {
    return size;
  }
  return metric == SM_CXICON ? 32 : 16;
}

void WindowsIcon::apply_image(ImagePtr image) {
  if (!image) {
    return;
  }
  UniqueIcon icon = make_icon(*image, icon_size(SM_CXSMICON));
  notify_->set_icon(icon.get());
  // The shell has its own copy now; the old handle can go.
  icon_ = std::move(icon);
  image_ = std::move(image);
}

void WindowsIcon::build_menu() {
  if (tracking_) {
    rebuild_pending_ = true;  // the menu on screen must outlive its tracking
    return;
  }
  rebuild_pending_ = false;
  try {
    menu_ = PopupMenu::build(builder_);
  } catch (...) {
    // The menu stays as it was last built.
  }
}

void WindowsIcon::on_notify(WPARAM wparam, LPARAM lparam) {
  // With version 4 the event is the low word of lparam and the anchor point
  // is in wparam; older shells send plain mouse messages.
  const UINT event = LOWORD(lparam);
  if (event == NIN_BALLOONSHOW || event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT ||
      event == NIN_BALLOONUSERCLICK) {
    on_balloon_event(event);
    return;
  }
  const bool version4 = notify_->version4();
  const bool open = event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT ||
                    (!version4 && (event == WM_RBUTTONUP || event == WM_LBUTTONUP));
  if (!open) {
    return;
  }
  POINT anchor = {};
  if (version4) {
    anchor = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  } else {
    GetCursorPos(&anchor);
  }
  show_menu(anchor);
}

void WindowsIcon::show_menu(POINT anchor) {
  if (menu_.handle() == nullptr || tracking_) {
    return;
  }
  // Our window must be in the foreground, or the menu stays open when the
  // user clicks elsewhere.
  SetForegroundWindow(window_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  tracking_ = true;
  const auto id = static_cast<UINT>(TrackPopupMenuEx(
      menu_.handle(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align,
      anchor.x, anchor.y, window_, nullptr));
  tracking_ = false;
  // Without this the menu may fail to show or close properly the next time.
  PostMessageW(window_, WM_NULL, 0, 0);

  if (const MenuItem* chosen = menu_.item(id); chosen != nullptr && chosen->action) {
    const MenuItem item = *chosen;
    try {
      item.action(*this, item);
    } catch (...) {
      // A selection whose favourite file can't be written still holds for
      // this run; there is nobody to tell.
    }
  }
  if (rebuild_pending_) {
    build_menu();
  }
}

std::unique_ptr<Icon> create_icon(std::string name, ImagePtr image, MenuBuilder menu,
                                  IconHome home) {
  return std::make_unique<WindowsIcon>(
      std::move(name), std::move(image), std::move(menu),
      [](DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); },
      std::move(home));
}

}  // namespace tolvek::platform
