#include "platform/windows/notify_icon.hpp"

#include <utility>

#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

NotifyIcon::NotifyIcon(HWND window, UINT callback_message, Shell shell, std::optional<GUID> guid)
    : window_(window), callback_message_(callback_message), shell_(std::move(shell)), guid_(guid) {}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  // The window gets the clicks either way.
  data.hWnd = window_;
  data.uID = kId;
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
}

void NotifyIcon::restore() {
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
    send_unshown_balloon();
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
  unshown_balloon_ = Balloon{std::wstring(title), std::wstring(text), image};
  send_unshown_balloon();
}

void NotifyIcon::withdraw_balloon() {
  // A balloon the shell never took is simply not shown any more.
  unshown_balloon_.reset();
  NOTIFYICONDATAW withdrawal = data(NIF_INFO);  // szInfo empty: the balloon goes
  modify(withdrawal);
}

// The alert must not be lost while the shell has no icon to show it on:
// the band holds, so the monitor won't raise it again.
void NotifyIcon::send_unshown_balloon() {
  if (!unshown_balloon_) {
    return;
  }
  NOTIFYICONDATAW balloon = data(NIF_INFO);
  copy_to_field(balloon.szInfoTitle, unshown_balloon_->title);
  // An empty text would withdraw the balloon instead of showing it.
  copy_to_field(balloon.szInfo, unshown_balloon_->text.empty()
                                    ? std::wstring_view(L" ")
                                    : std::wstring_view(unshown_balloon_->text));
  if (unshown_balloon_->image != nullptr) {
    // NIIF_LARGE_ICON: the image is made at the large icon size.
    balloon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
    balloon.hBalloonIcon = unshown_balloon_->image;
  } else {
    balloon.dwInfoFlags = NIIF_INFO;
  }
  if (modify(balloon)) {
    unshown_balloon_.reset();
  }
}

}  // namespace tolvek::platform
