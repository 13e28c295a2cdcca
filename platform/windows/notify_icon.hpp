#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek::platform {

// One icon in the notification area. The shell remembers the user's choice
// to show an icon on the taskbar by its GUID; an icon known only by window
// and id is matched by path and tooltip, and ours changes its tooltip every
// cycle, so it would lose that choice at the next start. So the icon is
// known by its GUID where it has one, and by its window and id where the
// shell refuses the GUID (one it holds for another path) or has none. The
// program's icon has id 1; a room's icon another id on the same window.
// Window thread only.
class NotifyIcon {
 public:
  // Shell_NotifyIconW, or a stand-in in tests.
  using Shell = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

  static constexpr UINT kId = 1;

  NotifyIcon(HWND window, UINT callback_message, Shell shell,
             std::optional<GUID> guid = std::nullopt, UINT id = kId);

  UINT id() const { return id_; }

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
  // The alert's balloon. `image`, shown large beside the text, may be null:
  // the shell's information symbol then; it must stay valid until the next
  // balloon. A balloon the shell can't take yet (no icon at sign-in, or the
  // shell restarting) is kept and shown once the icon is added, unless it
  // is withdrawn or replaced first. An alert takes the balloon from a
  // notice; withdrawing it leaves a notice on screen alone.
  void show_balloon(std::wstring_view title, std::wstring_view text, HICON image);
  void withdraw_balloon();

  // A notice of `kind`, with the shell's information symbol. An icon has one
  // balloon: a notice waits while the alert or another notice is on screen,
  // and is shown once it has gone; it never replaces or withdraws the alert.
  void show_notice(const std::string& kind, std::wstring_view title, std::wstring_view text);
  void withdraw_notice(const std::string& kind);

  // What the shell reports of the balloon: NIN_BALLOONSHOW; NIN_BALLOONHIDE,
  // NIN_BALLOONTIMEOUT or NIN_BALLOONUSERCLICK.
  void balloon_shown();
  void balloon_gone();
  // The balloon has been on screen for balloon_hold(): gone, whatever the
  // shell said or didn't.
  void balloon_timed_out();
  // Whether a balloon is on screen, as far as the shell has told.
  bool balloon_on_screen() const { return on_screen_.has_value(); }
  // How long a balloon counts as on screen without word from the shell:
  // shells that report balloons get far longer, as they hold them while
  // the user is away.
  UINT balloon_hold() const { return shell_reports_ ? kReportedHold : kUnreportedHold; }
  // Counts the balloons handed to the shell, so that the caller can time
  // each one.
  unsigned balloons_sent() const { return balloons_sent_; }

  static constexpr UINT kUnreportedHold = 30 * 1000;
  static constexpr UINT kReportedHold = 10 * 60 * 1000;

 private:
  struct Balloon {
    std::string kind;  // "" for the alert
    std::wstring title;
    std::wstring text;
    HICON image;
  };

  NOTIFYICONDATAW data(UINT flags) const;
  void add();
  bool send_addition();
  bool modify(NOTIFYICONDATAW& data);
  bool send(const Balloon& balloon);
  void clear_balloon();
  void send_waiting();

  HWND window_;
  UINT id_;
  UINT callback_message_;
  Shell shell_;
  HICON icon_ = nullptr;
  std::wstring tip_;
  std::optional<GUID> guid_;
  bool ever_added_ = false;
  bool wanted_ = false;  // shown, as far as the program is concerned
  bool added_ = false;   // and the shell has it
  bool version4_ = false;
  std::optional<Balloon> waiting_alert_;
  std::vector<Balloon> waiting_notices_;
  // The kind of the balloon on screen ("" the alert); none when gone.
  std::optional<std::string> on_screen_;
  // Shells that report balloons say when one is shown; until then, what
  // they report as gone is the balloon it replaced.
  bool shell_reports_ = false;
  bool awaiting_show_ = false;
  unsigned balloons_sent_ = 0;
};

}  // namespace tolvek::platform
