#include "platform/windows/shell_icon.hpp"

#include <windowsx.h>

#include <algorithm>
#include <utility>

namespace tolvek::platform {

namespace {

// At sign-in the program can start before the taskbar exists, and a busy
// shell can refuse an icon: it is added again after a pause that grows from
// half a second to a few seconds, for a few minutes. After that only
// "TaskbarCreated" brings it back.
constexpr UINT kFirstAddRetryPause = 500;
constexpr UINT kLongestAddRetryPause = 4000;
constexpr UINT kAddRetryPeriod = 5 * 60 * 1000;

// Timers of the window, each icon's own by its id. A balloon on screen is
// timed: shells that don't say when it has gone would otherwise keep a
// notice waiting behind it for ever.
constexpr UINT_PTR kAddRetryTimers = 0x100;
constexpr UINT_PTR kBalloonTimers = 0x200;

}  // namespace

ShellIcon::ShellIcon(Icon& owner, HWND window, UINT id, UINT callback_message,
                     NotifyIcon::Shell shell, std::optional<GUID> guid, MenuBuilder menu)
    : owner_(&owner),
      window_(window),
      callback_message_(callback_message),
      builder_(std::move(menu)),
      notify_(window, callback_message, std::move(shell), guid, id) {}

ShellIcon::~ShellIcon() {
  notify_.hide();
  KillTimer(window_, add_retry_timer());
  KillTimer(window_, balloon_timer());
}

UINT_PTR ShellIcon::add_retry_timer() const {
  return kAddRetryTimers + id();
}

UINT_PTR ShellIcon::balloon_timer() const {
  return kBalloonTimers + id();
}

// Applies the flag as it is now, not as it was when the task was posted: a
// hide made directly on the window thread must not be undone by a show that
// was still queued.
void ShellIcon::show(bool wanted) {
  if (wanted && !notify_.shown()) {
    change_balloons([this] { add(); });
  } else if (!wanted && notify_.shown()) {
    cancel_add_retry();
    notify_.hide();
    KillTimer(window_, balloon_timer());
  }
}

void ShellIcon::taskbar_created() {
  // A shell that has just started takes icons: a new round of tries.
  cancel_add_retry();
  if (notify_.shown()) {
    change_balloons([this] { add(); });
  }
}

bool ShellIcon::on_timer(UINT_PTR timer) {
  if (timer == add_retry_timer()) {
    retry_add();
    return true;
  }
  if (timer == balloon_timer()) {
    change_balloons([this] { notify_.balloon_timed_out(); });
    return true;
  }
  return false;
}

void ShellIcon::add() {
  notify_.show();
  if (!notify_.added()) {
    schedule_add_retry();
  }
}

void ShellIcon::retry_add() {
  KillTimer(window_, add_retry_timer());
  if (!notify_.shown() || notify_.added()) {
    return;
  }
  change_balloons([this] { notify_.restore(); });
  if (notify_.added()) {
    cancel_add_retry();
  } else {
    schedule_add_retry();
  }
}

void ShellIcon::schedule_add_retry() {
  if (add_retry_waited_ >= kAddRetryPeriod) {
    return;  // given up; "TaskbarCreated" starts a new round
  }
  add_retry_pause_ = add_retry_pause_ == 0 ? kFirstAddRetryPause
                                           : std::min(add_retry_pause_ * 2, kLongestAddRetryPause);
  add_retry_waited_ += add_retry_pause_;
  SetTimer(window_, add_retry_timer(), add_retry_pause_, nullptr);
}

void ShellIcon::cancel_add_retry() {
  KillTimer(window_, add_retry_timer());
  add_retry_pause_ = 0;
  add_retry_waited_ = 0;
}

void ShellIcon::set_tip(const std::wstring& tip) {
  notify_.set_tip(tip);
}

void ShellIcon::show_alert(const std::wstring& title, const std::wstring& text) {
  change_balloons([&] {
    // The band's image, as the icon shows it, at the size of large icons.
    UniqueIcon image;
    if (image_) {
      try {
        image = make_icon(*image_, icon_size(SM_CXICON));
      } catch (...) {
        // The balloon comes with the shell's information symbol instead.
      }
    }
    notify_.show_balloon(title, text, image.get());
    // Kept until the next balloon: the shell may show it after this call.
    balloon_icon_ = std::move(image);
  });
}

void ShellIcon::withdraw_alert() {
  change_balloons([this] { notify_.withdraw_balloon(); });
}

void ShellIcon::show_notice(const std::string& kind, const std::wstring& title,
                            const std::wstring& text) {
  change_balloons([&] { notify_.show_notice(kind, title, text); });
}

void ShellIcon::withdraw_notice(const std::string& kind) {
  change_balloons([&] { notify_.withdraw_notice(kind); });
}

void ShellIcon::change_balloons(const std::function<void()>& change) {
  const unsigned before = notify_.balloons_sent();
  change();
  if (notify_.balloons_sent() != before) {
    SetTimer(window_, balloon_timer(), notify_.balloon_hold(), nullptr);
  } else if (!notify_.balloon_on_screen()) {
    KillTimer(window_, balloon_timer());
  }
}

void ShellIcon::on_balloon_event(UINT event) {
  change_balloons([&] {
    if (event == NIN_BALLOONSHOW) {
      notify_.balloon_shown();
    } else {
      notify_.balloon_gone();
    }
  });
  // Shown: timed afresh, now that the shell is known to report the end.
  if (event == NIN_BALLOONSHOW && notify_.balloon_on_screen()) {
    SetTimer(window_, balloon_timer(), notify_.balloon_hold(), nullptr);
  }
}

int ShellIcon::icon_size(int metric) const {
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

void ShellIcon::set_image(ImagePtr image) {
  apply_image(std::move(image));
}

void ShellIcon::dpi_changed() {
  try {
    apply_image(image_);
  } catch (...) {
    // The icon keeps its old size.
  }
}

void ShellIcon::apply_image(ImagePtr image) {
  if (!image) {
    return;
  }
  UniqueIcon icon = make_icon(*image, icon_size(SM_CXSMICON));
  notify_.set_icon(icon.get());
  // The shell has its own copy now; the old handle can go.
  icon_ = std::move(icon);
  image_ = std::move(image);
}

void ShellIcon::build_menu() {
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

void ShellIcon::refresh_menu_labels() {
  // A closed menu is simply built again; one open now takes the new labels
  // where it can, and is rebuilt once closed where it can't.
  if (!tracking_ || !menu_.relabel(builder_)) {
    build_menu();
  }
}

void ShellIcon::on_notify(WPARAM wparam, LPARAM lparam) {
  // With version 4 the event is the low word of lparam and the anchor point
  // is in wparam; older shells send plain mouse messages.
  const UINT event = LOWORD(lparam);
  if (event == NIN_BALLOONSHOW || event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT ||
      event == NIN_BALLOONUSERCLICK) {
    on_balloon_event(event);
    return;
  }
  const bool version4 = notify_.version4();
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

void ShellIcon::show_menu(POINT anchor) {
  if (menu_.handle() == nullptr || in_menu_ || owner_ == nullptr) {
    return;
  }
  // Our window must be in the foreground, or the menu stays open when the
  // user clicks elsewhere.
  SetForegroundWindow(window_);
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  in_menu_ = true;
  tracking_ = true;
  // With notifications: a submenu built as it opens is made on
  // WM_INITMENUPOPUP. TPM_RETURNCMD still keeps WM_COMMAND away.
  const auto id = static_cast<UINT>(
      TrackPopupMenuEx(menu_.handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align,
                       anchor.x, anchor.y, window_, nullptr));
  tracking_ = false;
  // Without this the menu may fail to show or close properly the next time.
  PostMessageW(window_, WM_NULL, 0, 0);

  if (const MenuItem* chosen = menu_.item(id);
      chosen != nullptr && chosen->action && owner_ != nullptr) {
    const MenuItem item = *chosen;
    try {
      item.action(*owner_, item);
    } catch (...) {
      // A selection whose favourite file can't be written still holds for
      // this run; there is nobody to tell.
    }
  }
  if (rebuild_pending_) {
    build_menu();
  }
  in_menu_ = false;
}

}  // namespace tolvek::platform
