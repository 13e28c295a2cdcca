#include "platform/windows/notify_icon.hpp"

#include <utility>

#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

NotifyIcon::NotifyIcon(HWND window, UINT callback_message, Shell shell, std::optional<GUID> guid,
                       UINT id)
    : window_(window),
      id_(id),
      callback_message_(callback_message),
      shell_(std::move(shell)),
      guid_(guid) {}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  // The window gets the clicks either way.
  data.hWnd = window_;
  data.uID = id_;
  data.uFlags = flags;
  if (guid_) {
    data.uFlags |= NIF_GUID;
    data.guidItem = *guid_;
  }
  return data;
}

void NotifyIcon::show() {
  wanted_ = true;
  add();
}

void NotifyIcon::hide() {
  wanted_ = false;
  if (added_) {
    NOTIFYICONDATAW removal = data(0);
    shell_(NIM_DELETE, &removal);
    added_ = false;
  }
  on_screen_.reset();  // the balloon goes with the icon
}

void NotifyIcon::restore() {
  on_screen_.reset();  // a restarted shell shows no balloon
  awaiting_show_ = false;
  if (wanted_) {
    add();
  }
}

void NotifyIcon::add() {
  if (guid_ && !ever_added_) {
    // A copy that was ended without removing its icon leaves the GUID with
    // its gone window, and the shell would refuse to add it again.
    NOTIFYICONDATAW removal = data(0);
    shell_(NIM_DELETE, &removal);
  }
  added_ = send_addition();
  if (!added_ && guid_) {
    // Refused with the GUID, maybe taken without: the shell holds the GUID
    // for another path, or knows none. Then window and id from now on.
    const std::optional<GUID> guid = std::exchange(guid_, std::nullopt);
    added_ = send_addition();
    if (!added_) {
      guid_ = guid;  // the shell isn't ready at all: the GUID again next time
    }
  }
  if (added_) {
    ever_added_ = true;
    NOTIFYICONDATAW version = data(0);
    version.uVersion = NOTIFYICON_VERSION_4;
    version4_ = shell_(NIM_SETVERSION, &version) != FALSE;
    send_waiting();
  }
}

bool NotifyIcon::send_addition() {
  // NIF_SHOWTIP: with version 4 the shell shows the standard tooltip only
  // when asked to.
  NOTIFYICONDATAW addition = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  addition.uCallbackMessage = callback_message_;
  addition.hIcon = icon_;
  copy_to_field(addition.szTip, tip_);
  // After the shell restarted, the icon may still be known to it: then
  // adding fails and updating it is what works.
  return shell_(NIM_ADD, &addition) || shell_(NIM_MODIFY, &addition);
}

bool NotifyIcon::modify(NOTIFYICONDATAW& data) {
  return added_ && shell_(NIM_MODIFY, &data) != FALSE;
}

void NotifyIcon::set_icon(HICON icon) {
  icon_ = icon;
  NOTIFYICONDATAW update = data(NIF_ICON);
  update.hIcon = icon_;
  modify(update);
}

void NotifyIcon::set_tip(std::wstring_view tip) {
  tip_ = cut_to_units(tip, std::size(NOTIFYICONDATAW{}.szTip) - 1);
  NOTIFYICONDATAW update = data(NIF_TIP | NIF_SHOWTIP);
  copy_to_field(update.szTip, tip_);
  modify(update);
}

void NotifyIcon::show_balloon(std::wstring_view title, std::wstring_view text, HICON image) {
  waiting_alert_ = Balloon{"", std::wstring(title), std::wstring(text), image};
  send_waiting();
}

void NotifyIcon::withdraw_balloon() {
  // A balloon the shell never took is simply not shown any more.
  waiting_alert_.reset();
  if (on_screen_ && !on_screen_->empty()) {
    return;  // a notice's balloon, not the alert's
  }
  clear_balloon();
  send_waiting();
}

void NotifyIcon::show_notice(const std::string& kind, std::wstring_view title,
                             std::wstring_view text) {
  Balloon notice{kind, std::wstring(title), std::wstring(text), nullptr};
  if (on_screen_ == kind) {
    // Its own balloon on screen: the new words replace it at once.
    if (send(notice)) {
      return;
    }
  }
  std::erase_if(waiting_notices_, [&](const Balloon& b) { return b.kind == kind; });
  waiting_notices_.push_back(std::move(notice));
  send_waiting();
}

void NotifyIcon::withdraw_notice(const std::string& kind) {
  std::erase_if(waiting_notices_, [&](const Balloon& b) { return b.kind == kind; });
  if (on_screen_ == kind) {
    clear_balloon();
    send_waiting();
  }
}

void NotifyIcon::balloon_shown() {
  shell_reports_ = true;
  awaiting_show_ = false;
}

void NotifyIcon::balloon_gone() {
  if (awaiting_show_) {
    return;  // the balloon ours replaced
  }
  on_screen_.reset();
  send_waiting();
}

void NotifyIcon::balloon_timed_out() {
  awaiting_show_ = false;
  balloon_gone();
}

void NotifyIcon::clear_balloon() {
  NOTIFYICONDATAW withdrawal = data(NIF_INFO);  // szInfo empty: the balloon goes
  modify(withdrawal);
  on_screen_.reset();
  awaiting_show_ = false;
}

bool NotifyIcon::send(const Balloon& b) {
  NOTIFYICONDATAW balloon = data(NIF_INFO);
  copy_to_field(balloon.szInfoTitle, b.title);
  // An empty text would withdraw the balloon instead of showing it.
  copy_to_field(balloon.szInfo,
                b.text.empty() ? std::wstring_view(L" ") : std::wstring_view(b.text));
  if (b.image != nullptr) {
    // NIIF_LARGE_ICON: the image is made at the large icon size.
    balloon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    balloon.hBalloonIcon = b.image;
  } else {
    balloon.dwInfoFlags = NIIF_INFO;
  }
  if (!modify(balloon)) {
    return false;
  }
  on_screen_ = b.kind;
  awaiting_show_ = shell_reports_;
  ++balloons_sent_;
  return true;
}

// The alert must not be lost while the shell has no icon to show it on:
// the band holds, so the monitor won't raise it again. Notices wait for
// the balloon to be free.
void NotifyIcon::send_waiting() {
  if (waiting_alert_) {
    if (send(*waiting_alert_)) {
      waiting_alert_.reset();
    }
    return;
  }
  if (on_screen_ || waiting_notices_.empty()) {
    return;
  }
  if (send(waiting_notices_.front())) {
    waiting_notices_.erase(waiting_notices_.begin());
  }
}

}  // namespace tolvek::platform
