#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek::platform {

// One icon in the notification area. The shell remembers the user's choice
// to show an icon on the taskbar by its GUID; an icon known only by window
// and id is matched by path and tooltip, and ours changes its tooltip every
// cycle, so it would lose that choice at the next start. So the icon is
// known by its GUID where it has one, and by its window and id 1 where the
// shell refuses the GUID (one it holds for another path) or has none.
// Window thread only.
class NotifyIcon {
 public:
  // Shell_NotifyIconW, or a stand-in in tests.
  using Shell = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

  static constexpr UINT kId = 1;

  NotifyIcon(HWND window, UINT callback_message, Shell shell,
             std::optional<GUID> guid = std::nullopt);

  // Adds the icon (again, after the shell restarted) or removes it.
  void show();
  void hide();
  // After "TaskbarCreated": the restarted shell knows no icons.
  void restore();
  bool shown() const { return wanted_; }
  // Whether the shell took the icon; a shell that isn't ready yet refuses it.
  bool added() const { return added_; }
  // Whether the shell took NOTIFYICON_VERSION_4, which changes how clicks
  // are reported.
  bool version4() const { return version4_; }
  // Whether the icon goes by its GUID: until the shell refuses it.
  bool by_guid() const { return guid_.has_value(); }

  void set_icon(HICON icon);
  void set_tip(std::wstring_view tip);
  // `image`, shown large beside the text, may be null: the shell's
  // information symbol then; it must stay valid until the next balloon.
  // A balloon the shell can't take yet (no icon at sign-in, or the shell
  // restarting) is kept and shown once the icon is added, unless it is
  // withdrawn or replaced first.
  void show_balloon(std::wstring_view title, std::wstring_view text, HICON image);
  void withdraw_balloon();

 private:
  struct Balloon {
    std::wstring title;
    std::wstring text;
    HICON image;
  };

  NOTIFYICONDATAW data(UINT flags) const;
  void add();
  bool send_addition();
  bool modify(NOTIFYICONDATAW& data);
  void send_unshown_balloon();

  HWND window_;
  UINT callback_message_;
  Shell shell_;
  HICON icon_ = nullptr;
  std::wstring tip_;
  std::optional<GUID> guid_;
  bool ever_added_ = false;
  bool wanted_ = false;  // shown, as far as the program is concerned
  bool added_ = false;   // and the shell has it
  bool version4_ = false;
  std::optional<Balloon> unshown_balloon_;
};

}  // namespace tolvek::platform
