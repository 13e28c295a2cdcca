#include "platform/windows/tray_icon_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/final_path.hpp"
#include "platform/windows/icon_guid.hpp"
#include "platform/windows/wide_text.hpp"
#include "test_support.hpp"

namespace tolvek::platform {
namespace {

using testing::open_menu;
using testing::wait_until;

// Stands in for Shell_NotifyIconW and records what the icon asked of it.
class ShellRecorder {
 public:
  struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
    DWORD thread;
  };

  NotifyIcon::Shell function() {
    return [this](DWORD message, NOTIFYICONDATAW* data) {
      const std::lock_guard lock(mutex_);
      calls_.push_back({message, *data, GetCurrentThreadId()});
      if (refusing_ && (message == NIM_ADD || message == NIM_MODIFY)) {
        return FALSE;
      }
      return message == NIM_ADD && adds_fail_after_ >= 0 && adds_++ >= adds_fail_after_ ? FALSE
                                                                                        : TRUE;
    };
  }
  // A shell that isn't ready: it refuses the icon until accept() is called.
  void refuse() { refusing_ = true; }
  void accept() { refusing_ = false; }
  std::size_t count(DWORD message) const {
    const auto all = messages();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
  }
  bool wait_for(DWORD message, std::size_t times) const {
    return wait_until([&] { return count(message) >= times; });
  }
  // From the n-th NIM_ADD on, adding fails as when the shell still knows the icon.
  void fail_adds_after(int n) { adds_fail_after_ = n; }

  std::vector<Call> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // The window thread applies the visible flag as it is when it gets there,
  // so a test that shows and at once hides the icon would see nothing:
  // tests wait for the shell to have been told before going on.
  bool wait_for_calls(std::size_t count) const {
    return wait_until([&] { return calls().size() >= count; });
  }
  std::vector<DWORD> messages() const {
    std::vector<DWORD> result;
    for (const Call& call : calls()) {
      result.push_back(call.message);
    }
    return result;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::atomic<bool> refusing_{false};
  int adds_fail_after_ = -1;
  int adds_ = 0;
};

ImagePtr square_image(std::uint8_t blue = 200, std::uint8_t green = 200, std::uint8_t red = 200) {
  auto image = std::make_shared<Image>();
  image->width = 4;
  image->height = 4;
  for (int i = 0; i < 4 * 4; ++i) {
    image->pixels.insert(image->pixels.end(), {blue, green, red, 255});
  }
  return image;
}

// Width and centre pixel (BGRA) of an icon's colour bitmap.
struct IconLook {
  LONG width = 0;
  std::uint32_t centre = 0;
};

IconLook look_of(HICON icon) {
  IconLook look;
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) {
    return look;
  }
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  look.width = bitmap.bmWidth;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  const HDC screen = GetDC(nullptr);
  if (!pixels.empty() && GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(),
                                   &format, DIB_RGB_COLORS) > 0) {
    look.centre = pixels[pixels.size() / 2 + bitmap.bmWidth / 2];
  }
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return look;
}

MenuBuilder counting_builder(int* builds, DWORD* thread) {
  return [builds, thread] {
    ++*builds;
    *thread = GetCurrentThreadId();
    MenuItem quit;
    quit.label = "Quit";
    return std::vector<MenuItem>{quit};
  };
}

TEST(WindowsIcon, OperationsFromTheMonitorThreadReachTheShellOnTheWindowThreadInOrder) {
  ShellRecorder shell;
  int builds = 0;
  DWORD builder_thread = 0;
  WindowsIcon icon("Tolvek Tray", square_image(), counting_builder(&builds, &builder_thread),
                   shell.function());
  EXPECT_EQ(builds, 1);  // built at creation
  EXPECT_TRUE(shell.calls().empty()) << "shown before its visible flag was set";

  // 120 units, then a character outside the basic plane across the 127 limit.
  const std::string tooltip = "Tolvek Sensor | MAC: " + std::string(105, 'K') +
                              " \xF0\x9F\x8C\xA1 | T: 22.45\xC2\xB0"
                              "C";
  const std::string message =
      "Increased level of CO2 detected: 1500ppm \nPlease open the windows to ventilate your room";
  DWORD monitor_thread = 0;
  bool monitor_done = false;
  icon.run([&](Icon& running) {
    monitor_thread = GetCurrentThreadId();
    running.set_visible(true);
    EXPECT_TRUE(running.visible());
    running.set_tooltip(tooltip);
    running.set_image(square_image(0x20, 0x40, 0xE0));  // the red band's colour, say
    running.rebuild_menu();
    running.show_notification(message, "High level of CO2 detected");
    running.withdraw_notification();
    EXPECT_TRUE(shell.wait_for_calls(6));
    running.set_visible(false);
    running.stop();
    monitor_done = true;
  });
  EXPECT_TRUE(monitor_done) << "run() returned before its setup routine ended";
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(builder_thread, GetCurrentThreadId());

  const auto calls = shell.calls();
  ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION, NIM_MODIFY, NIM_MODIFY,
                                                  NIM_MODIFY, NIM_MODIFY, NIM_DELETE}));
  for (const auto& call : calls) {
    EXPECT_EQ(call.thread, GetCurrentThreadId());
    EXPECT_NE(call.thread, monitor_thread);
    EXPECT_EQ(call.data.hWnd, icon.window());
    EXPECT_EQ(call.data.uID, 1u);
    EXPECT_FALSE(call.data.uFlags & NIF_GUID);
  }
  const NOTIFYICONDATAW& add = calls[0].data;
  EXPECT_EQ(add.uFlags, UINT{NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP});
  EXPECT_EQ(add.uCallbackMessage, kNotifyCallbackMessage);
  EXPECT_NE(add.hIcon, nullptr);
  EXPECT_EQ(calls[1].data.uVersion, UINT{NOTIFYICON_VERSION_4});

  const NOTIFYICONDATAW& tip = calls[2].data;
  EXPECT_EQ(tip.uFlags, UINT{NIF_TIP | NIF_SHOWTIP});
  EXPECT_EQ(std::wstring(tip.szTip), L"Tolvek Sensor | MAC: " + std::wstring(105, L'K') + L" ");

  EXPECT_EQ(calls[3].data.uFlags, UINT{NIF_ICON});
  EXPECT_NE(calls[3].data.hIcon, nullptr);

  const NOTIFYICONDATAW& balloon = calls[4].data;
  EXPECT_EQ(balloon.uFlags, UINT{NIF_INFO});
  EXPECT_EQ(std::wstring(balloon.szInfoTitle), L"High level of CO2 detected");
  EXPECT_EQ(std::wstring(balloon.szInfo),
            L"Increased level of CO2 detected: 1500ppm \nPlease open the windows to ventilate "
            L"your room");
  // The image the icon shows, at the large icon size, instead of the
  // shell's information symbol.
  EXPECT_EQ(balloon.dwInfoFlags, DWORD{NIIF_USER | NIIF_LARGE_ICON});
  ASSERT_NE(balloon.hBalloonIcon, nullptr);
  const IconLook look = look_of(balloon.hBalloonIcon);
  EXPECT_EQ(look.width, GetSystemMetricsForDpi(SM_CXICON, GetDpiForWindow(icon.window())));
  EXPECT_EQ(look.centre, 0xFFE04020u);
  const NOTIFYICONDATAW& withdrawal = calls[5].data;
  EXPECT_EQ(withdrawal.uFlags, UINT{NIF_INFO});
  EXPECT_EQ(std::wstring(withdrawal.szInfo), L"");
}

TEST(WindowsIcon, TaskbarCreatedAddsTheIconAgainUpdatingItWhenTheShellStillHasIt) {
  ShellRecorder shell;
  shell.fail_adds_after(1);
  int builds = 0;
  DWORD builder_thread = 0;
  WindowsIcon icon("Tolvek Tray", square_image(), counting_builder(&builds, &builder_thread),
                   shell.function());
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  icon.run([&](Icon& running) {
    // Posted like the shell's broadcast, so it keeps its place among the
    // icon's own posted operations.
    PostMessageW(icon.window(), taskbar_created, 0, 0);  // hidden: nothing to add
    running.set_visible(true);
    running.set_tooltip(
        "T: 22.45\xC2\xB0"
        "C");
    EXPECT_TRUE(shell.wait_for_calls(3));
    PostMessageW(icon.window(), taskbar_created, 0, 0);
    EXPECT_TRUE(shell.wait_for_calls(6));
    running.set_visible(false);
    running.stop();
  });
  const auto calls = shell.calls();
  ASSERT_EQ(shell.messages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION, NIM_MODIFY, NIM_ADD,
                                                  NIM_MODIFY, NIM_SETVERSION, NIM_DELETE}));
  const NOTIFYICONDATAW& again = calls[4].data;
  EXPECT_EQ(again.uFlags, UINT{NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP});
  EXPECT_EQ(std::wstring(again.szTip), L"T: 22.45\u00B0C");
  EXPECT_NE(again.hIcon, nullptr);
}

// Longer than the generous limit of the checks below, and short enough that
// a failing check doesn't hold up the run for long.
constexpr double kLongSleep = 90;

// Whether `sleep` returned well before it would have woken by itself.
bool returns_early(WindowsIcon& icon, double seconds) {
  auto sleeper = std::async(std::launch::async, [&] { icon.sleep(seconds); });
  return sleeper.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST(WindowsIcon, SleepEndsWhenTheIconIsHiddenAndDoesNotWaitWhenHiddenOrForNonsense) {
  ShellRecorder shell;
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());

  icon.set_visible(true);
  auto sleeper = std::async(std::launch::async, [&] { icon.sleep(kLongSleep); });
  // Still asleep a moment later: the hide below comes while it waits.
  ASSERT_EQ(sleeper.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  icon.set_visible(false);
  EXPECT_EQ(sleeper.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the sleeper slept on after the icon was hidden";

  EXPECT_TRUE(returns_early(icon, kLongSleep)) << "hidden already";
  icon.set_visible(true);
  for (const double nonsense :
       {-1.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(returns_early(icon, nonsense)) << nonsense;
  }
}

TEST(WindowsIcon, RunReturnsWhenStoppedWithoutAHideOrClosedOrWhenTheSetupFails) {
  ShellRecorder shell;
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  const auto monitor = [](Icon& running) {
    while (running.visible()) {
      running.sleep(5);
    }
  };

  icon.run([&](Icon& running) {
    running.set_visible(true);
    running.stop();  // no hide: run() hides, so the monitor can end
    monitor(running);
  });
  EXPECT_FALSE(icon.visible());

  icon.run([&](Icon& running) {
    running.set_visible(true);
    PostMessageW(icon.window(), WM_CLOSE, 0, 0);  // as taskkill does
    monitor(running);
  });
  EXPECT_FALSE(icon.visible());
  EXPECT_TRUE(IsWindow(icon.window()));

  EXPECT_THROW(icon.run([](Icon& running) {
    running.set_visible(true);
    throw std::runtime_error("red.png missing");
  }),
               std::runtime_error);
  EXPECT_FALSE(icon.visible());
  EXPECT_EQ(shell.messages().back(), DWORD{NIM_DELETE});
}

TEST(WindowsIcon, MakesTheIconAgainWhenTheDpiChanges) {
  ShellRecorder shell;
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  icon.run([&](Icon& running) {
    running.set_visible(true);
    EXPECT_TRUE(shell.wait_for_calls(2));
    PostMessageW(icon.window(), WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    EXPECT_TRUE(shell.wait_for_calls(3));
    running.set_visible(false);
    running.stop();
  });
  const auto calls = shell.calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[2].message, DWORD{NIM_MODIFY});
  EXPECT_EQ(calls[2].data.uFlags, UINT{NIF_ICON});
  EXPECT_NE(calls[2].data.hIcon, nullptr);
  EXPECT_NE(calls[2].data.hIcon, calls[0].data.hIcon);
}

// Opens the icon's menu with a left click as a version 4 shell reports it,
// anchored at (30, 40); the menu's window, or null when none opens.
HWND click_open_menu(const WindowsIcon& icon) {
  PostMessageW(icon.window(), kNotifyCallbackMessage, MAKEWPARAM(30, 40),
               MAKELPARAM(NIN_SELECT, 1));
  HWND menu = nullptr;
  wait_until([&] { return (menu = open_menu(GetCurrentProcessId())) != nullptr; });
  return menu;
}

TEST(WindowsIcon, ClickOpensTheMenuAndTheChosenActionRunsOnTheWindowThread) {
  ShellRecorder shell;
  DWORD action_thread = 0;
  int builds = 0;
  const MenuBuilder builder = [&] {
    ++builds;
    MenuItem version;
    version.label = "Tolvek Tray V1.5";
    version.enabled = false;
    MenuItem quit;
    quit.label = "Quit";
    quit.action = [&](Icon& running, const MenuItem&) {
      action_thread = GetCurrentThreadId();
      running.set_visible(false);
      running.stop();
    };
    return std::vector<MenuItem>{version, quit};
  };
  WindowsIcon icon("Tolvek Tray", square_image(), builder, shell.function());
  bool menu_opened = false;
  bool quit_chosen = false;
  icon.run([&](Icon& running) {
    running.set_visible(true);
    const HWND menu = click_open_menu(icon);
    menu_opened = menu != nullptr;
    if (menu_opened) {
      // A rebuild while the menu is open must not pull it away under the user.
      running.rebuild_menu();
      PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);  // the last item
      PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
      quit_chosen = wait_until([&] { return !running.visible(); });
    }
    if (!quit_chosen) {
      running.set_visible(false);
      running.stop();
    }
  });
  ASSERT_TRUE(menu_opened);
  EXPECT_TRUE(quit_chosen);
  EXPECT_EQ(action_thread, GetCurrentThreadId());
  EXPECT_EQ(builds, 2);  // at creation, and the rebuild once the menu closed
}

// Readings that change while the menu is open show in it, in place.
TEST(WindowsIcon, RefreshedLabelsReachTheOpenMenu) {
  ShellRecorder shell;
  std::mutex mutex;
  std::string readings = "CO2: 900ppm";
  const MenuBuilder builder = [&] {
    MenuItem line;
    {
      std::lock_guard lock(mutex);
      line.label = readings;
    }
    line.enabled = false;
    MenuItem quit;
    quit.label = "Quit";
    quit.action = [](Icon& running, const MenuItem&) {
      running.set_visible(false);
      running.stop();
    };
    return std::vector<MenuItem>{line, quit};
  };
  WindowsIcon icon("Tolvek Tray", square_image(), builder, shell.function());
  auto first_label = [](HWND menu) {
    const auto handle = reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0));
    wchar_t text[64] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    return handle != nullptr && GetMenuItemInfoW(handle, 0, TRUE, &info) ? std::wstring(text)
                                                                         : std::wstring();
  };
  bool menu_opened = false;
  bool relabelled = false;
  bool still_open = false;
  icon.run([&](Icon& running) {
    running.set_visible(true);
    const HWND menu = click_open_menu(icon);
    menu_opened = menu != nullptr;
    if (menu_opened) {
      {
        std::lock_guard lock(mutex);
        readings = "CO2: 950ppm";
      }
      running.refresh_menu_labels();
      relabelled = wait_until([&] { return first_label(menu) == L"CO2: 950ppm"; });
      still_open = open_menu(GetCurrentProcessId()) == menu;
      PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
      PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
      wait_until([&] { return !running.visible(); });
    }
    if (running.visible()) {
      running.set_visible(false);
      running.stop();
    }
  });
  ASSERT_TRUE(menu_opened);
  EXPECT_TRUE(relabelled);
  EXPECT_TRUE(still_open);
}

TEST(WindowsIcon, AShellThatRefusesTheIconGetsItOnceReadyAfterGrowingPauses) {
  ShellRecorder shell;
  shell.refuse();  // as at sign-in, before the taskbar exists
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  bool retried = false;
  std::size_t adds_while_waiting = 0;
  icon.run([&](Icon& running) {
    running.set_visible(true);
    running.set_tooltip(
        "T: 22.45\xC2\xB0"
        "C");
    retried = shell.wait_for(NIM_ADD, 2);
    // A second of refusals: pausing between tries, not spinning.
    const std::size_t before = shell.count(NIM_ADD);
    Sleep(1000);
    adds_while_waiting = shell.count(NIM_ADD) - before;
    shell.accept();
    EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 1));
    // Once the shell has the icon, no more additions.
    Sleep(1500);
    running.set_visible(false);
    running.stop();
  });
  EXPECT_TRUE(retried) << "the refused icon was never added again";
  EXPECT_LE(adds_while_waiting, 3u) << "tries without pause";

  const auto messages = shell.messages();
  const auto accepted = std::find(messages.begin(), messages.end(), DWORD{NIM_SETVERSION});
  ASSERT_NE(accepted, messages.end());
  // The try the shell took was an addition (or an update of an icon it had
  // kept); after it only the removal.
  EXPECT_TRUE(*(accepted - 1) == NIM_ADD || *(accepted - 1) == NIM_MODIFY);
  EXPECT_EQ(std::vector<DWORD>(accepted + 1, messages.end()), std::vector<DWORD>{NIM_DELETE});
  // The icon the shell took carries what was set while it refused.
  const auto calls = shell.calls();
  const NOTIFYICONDATAW& taken =
      calls[static_cast<std::size_t>(accepted - messages.begin()) - 1].data;
  EXPECT_EQ(std::wstring(taken.szTip), L"T: 22.45\u00B0C");
  EXPECT_NE(taken.hIcon, nullptr);
}

TEST(WindowsIcon, QuitWhileTheShellRefusesTheIconEndsTheTries) {
  ShellRecorder shell;
  shell.refuse();
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  icon.run([&](Icon& running) {
    running.set_visible(true);
    EXPECT_TRUE(shell.wait_for(NIM_ADD, 2));
    running.set_visible(false);  // what "Quit" does
    running.stop();
  });
  const std::size_t adds = shell.count(NIM_ADD);
  // With the event loop running again, a pending try would show up.
  icon.run([&](Icon& running) {
    Sleep(1500);
    running.stop();
  });
  EXPECT_EQ(shell.count(NIM_ADD), adds) << "still trying after the icon was hidden";
  EXPECT_EQ(shell.count(NIM_DELETE), 0u) << "removed an icon the shell never took";
}

// The balloons the shell was given, as "title|text" ("|" for a withdrawal).
std::vector<std::wstring> balloons(const ShellRecorder& shell) {
  std::vector<std::wstring> shown;
  for (const auto& call : shell.calls()) {
    if (call.message == NIM_MODIFY && call.data.uFlags == NIF_INFO) {
      shown.push_back(std::wstring(call.data.szInfoTitle) + L"|" + call.data.szInfo);
    }
  }
  return shown;
}

// What the shell reports of the balloon, as a version 4 shell does.
void report(const WindowsIcon& icon, UINT event) {
  PostMessageW(icon.window(), kNotifyCallbackMessage, 0, MAKELPARAM(event, NotifyIcon::kId));
}

// Operations and reports reach the window in the order sent; the tooltip
// shows when those before it have been handled.
void settle(Icon& icon, const ShellRecorder& shell, const std::string& mark) {
  icon.set_tooltip(mark);
  EXPECT_TRUE(wait_until([&] {
    const auto calls = shell.calls();
    return std::any_of(calls.begin(), calls.end(), [&](const auto& call) {
      return (call.data.uFlags & NIF_TIP) && std::wstring(call.data.szTip) == widen(mark);
    });
  }));
}

TEST(WindowsIcon, ANoticeWaitsWhileTheAlertIsOnScreenAndNeverReplacesOrWithdrawsIt) {
  ShellRecorder shell;
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  std::vector<std::wstring> seen;
  icon.run([&](Icon& running) {
    running.set_visible(true);
    EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 1));
    running.show_notification("2100 ppm", "Critical");
    running.show_notice("no-scanner", "put it on the PATH", "No scanner");
    settle(running, shell, "1");
    EXPECT_EQ(balloons(shell), (std::vector<std::wstring>{L"Critical|2100 ppm"}));

    // The alert's balloon ends: the notice takes its turn.
    report(icon, NIN_BALLOONSHOW);
    report(icon, NIN_BALLOONTIMEOUT);
    settle(running, shell, "2");
    // A new alert takes the balloon at once; the end the shell reports of
    // the notice it replaced is not the alert's.
    running.show_notification("1500 ppm", "High");
    report(icon, NIN_BALLOONHIDE);
    running.show_notice("settings", "line 4", "Settings");
    running.withdraw_notice("no-scanner");  // no longer on screen: nothing to do
    settle(running, shell, "3");
    EXPECT_EQ(balloons(shell),
              (std::vector<std::wstring>{L"Critical|2100 ppm", L"No scanner|put it on the PATH",
                                         L"High|1500 ppm"}));
    // Withdrawing the alert frees the balloon for the waiting notice, which
    // the alert's next withdrawal leaves alone; only its own takes it.
    running.withdraw_notification();
    running.withdraw_notification();
    settle(running, shell, "4");
    running.withdraw_notice("settings");
    settle(running, shell, "5");
    seen = balloons(shell);
    running.set_visible(false);
    running.stop();
  });
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"Critical|2100 ppm", L"No scanner|put it on the PATH",
                                             L"High|1500 ppm", L"|", L"Settings|line 4", L"|"}));
  // A notice carries the shell's information symbol, not the band's image.
  const auto calls = shell.calls();
  const auto notice = std::find_if(calls.begin(), calls.end(), [](const auto& call) {
    return std::wstring(call.data.szInfoTitle) == L"No scanner";
  });
  ASSERT_NE(notice, calls.end());
  EXPECT_EQ(notice->data.dwInfoFlags, DWORD{NIIF_INFO});
}

TEST(WindowsIcon, ANoticeBehindAnAlertTheShellNeverReportsIsShownOnceTheAlertHasHadItsTime) {
  ShellRecorder shell;
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  icon.run([&](Icon& running) {
    running.set_visible(true);
    EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 1));
    running.show_notification("2100 ppm", "Critical");
    running.show_notice("no-scanner", "put it on the PATH", "No scanner");
    // Wine's shell says nothing of its balloons; the alert has had its time
    // after NotifyIcon::kUnreportedHold.
    EXPECT_TRUE(wait_until([&] { return balloons(shell).size() == 2; },
                           std::chrono::seconds(3 * NotifyIcon::kUnreportedHold / 1000)));
    running.set_visible(false);
    running.stop();
  });
  EXPECT_EQ(balloons(shell),
            (std::vector<std::wstring>{L"Critical|2100 ppm", L"No scanner|put it on the PATH"}));
}

// The shell calls for the icon of id `id`, as "message|tooltip" for additions
// and tooltips, "message|title|text" for balloons, "message" for the rest.
std::vector<std::wstring> calls_for(const ShellRecorder& shell, UINT id) {
  std::vector<std::wstring> seen;
  for (const auto& call : shell.calls()) {
    if (call.data.uID != id) {
      continue;
    }
    const NOTIFYICONDATAW& d = call.data;
    std::wstring line = call.message == NIM_ADD      ? L"add"
                        : call.message == NIM_DELETE ? L"delete"
                        : call.message == NIM_MODIFY ? L"modify"
                                                     : L"version";
    if (call.message == NIM_ADD || (call.message == NIM_MODIFY && (d.uFlags & NIF_TIP))) {
      line += L"|" + std::wstring(d.szTip);
    } else if (call.message == NIM_MODIFY && (d.uFlags & NIF_INFO)) {
      line += L"|" + std::wstring(d.szInfoTitle) + L"|" + d.szInfo;
    } else if (call.message == NIM_MODIFY) {
      continue;  // images
    }
    seen.push_back(line);
  }
  return seen;
}

// A room's menu: its readings line and "Quit", which tells which icon it
// was given.
MenuBuilder room_builder(std::string readings, std::atomic<Icon*>* quit_from) {
  return [readings, quit_from] {
    MenuItem line;
    line.label = readings;
    line.enabled = false;
    MenuItem quit;
    quit.label = "Quit";
    quit.action = [quit_from](Icon& running, const MenuItem&) {
      *quit_from = &running;
      running.set_visible(false);
      running.stop();
    };
    return std::vector<MenuItem>{line, quit};
  };
}

TEST(WindowsIcon, RoomsStandInTheProgramIconsPlaceEachWithItsOwnIdGuidTooltipBalloonAndMenu) {
  ShellRecorder shell;
  const std::string hash = "6dc8cc802c7a70e95c1df5d71880f6af";
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function(), IconHome{hash, {}, {}});
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  const char* const keys[] = {"D4:CA:6E:00:00:01", "D4:CA:6E:00:00:02", "D4:CA:6E:00:00:03"};
  std::atomic<Icon*> quit_from{nullptr};
  Icon* office = nullptr;
  bool removed_at_once = false;
  bool menu_opened = false;
  icon.run([&](Icon& running) {
    running.set_visible(true);
    EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 1));
    std::vector<std::unique_ptr<Icon>> rooms;
    for (const char* key : keys) {
      rooms.push_back(running.add_room_icon(
          {key, std::string("tolvek-tray-") + key, std::string("Tolvek Tray: ") + key},
          square_image(), room_builder(key, &quit_from)));
      if (rooms.back() == nullptr) {
        ADD_FAILURE() << "no icon for " << key;
        running.set_visible(false);
        running.stop();
        return;
      }
    }
    office = rooms[1].get();
    rooms[0]->set_tooltip("Bedroom | CO2: 812ppm");
    rooms[1]->set_tooltip("Office | CO2: 1500ppm");
    rooms[2]->set_tooltip("Tolvek Tray, no reading from D4:CA:6E:00:00:03");
    rooms[1]->show_notification("Increased level of CO2 detected in Office: 1500ppm", "High");
    rooms[0]->withdraw_notification();  // the bedroom's, not the office's
    running.show_notice("no-scanner", "put it on the PATH", "No scanner");
    settle(*rooms[2], shell, "Kitchen | CO2: 640ppm");
    PostMessageW(icon.window(), taskbar_created, 0, 0);
    EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 7));

    // A section gone: its icon is out of the tray when the removal returns.
    const std::size_t before = shell.count(NIM_DELETE);
    rooms.erase(rooms.begin());
    removed_at_once = shell.count(NIM_DELETE) == before + 1;

    // The office's own menu, from a click on its icon; its Quit ends all.
    PostMessageW(icon.window(), room_callback_message(3), MAKEWPARAM(30, 40),
                 MAKELPARAM(NIN_SELECT, 3));
    HWND menu = nullptr;
    menu_opened = wait_until([&] { return (menu = open_menu(GetCurrentProcessId())) != nullptr; });
    if (menu_opened) {
      PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
      PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
      wait_until([&] { return !running.visible(); });
    }
    running.set_visible(false);
    running.stop();
    rooms.clear();  // after the event loop: they go when run() returns
  });
  EXPECT_TRUE(removed_at_once);
  ASSERT_TRUE(menu_opened);
  EXPECT_EQ(quit_from.load(), office) << "Quit was given another icon than the room's own";

  // Each room its own id, callback message and GUID from its key; the
  // program's GUID as ever.
  const std::wstring path = folded_program_path();
  std::vector<UINT> added;
  for (const auto& call : shell.calls()) {
    if (call.message != NIM_ADD) {
      continue;
    }
    added.push_back(call.data.uID);
    const GUID guid = *icon_guid(path, hash, call.data.uID == 1 ? "" : keys[call.data.uID - 2]);
    EXPECT_TRUE(call.data.uFlags & NIF_GUID);
    EXPECT_EQ(call.data.guidItem, guid) << call.data.uID;
    EXPECT_EQ(call.data.uCallbackMessage,
              call.data.uID == 1 ? kNotifyCallbackMessage : room_callback_message(call.data.uID));
  }
  // After TaskbarCreated the rooms come back in their order, the program's
  // icon not at all.
  EXPECT_EQ(added, (std::vector<UINT>{1, 2, 3, 4, 2, 3, 4}));

  EXPECT_EQ(calls_for(shell, 1),
            (std::vector<std::wstring>{L"delete", L"add|", L"version", L"delete"}));
  EXPECT_EQ(calls_for(shell, 2),
            (std::vector<std::wstring>{L"delete", L"add|Tolvek Tray: D4:CA:6E:00:00:01", L"version",
                                       L"modify|Bedroom | CO2: 812ppm", L"modify||",
                                       L"modify|No scanner|put it on the PATH",
                                       L"add|Bedroom | CO2: 812ppm", L"version", L"delete"}));
  EXPECT_EQ(
      calls_for(shell, 3),
      (std::vector<std::wstring>{L"delete", L"add|Tolvek Tray: D4:CA:6E:00:00:02", L"version",
                                 L"modify|Office | CO2: 1500ppm",
                                 L"modify|High|Increased level of CO2 detected in Office: 1500ppm",
                                 L"add|Office | CO2: 1500ppm", L"version", L"delete"}));
  const auto third = calls_for(shell, 4);
  ASSERT_FALSE(third.empty());
  EXPECT_EQ(third.back(), L"delete");
}

// An alert raised while the shell has no icon: at sign-in before the
// taskbar takes it, or after the shell went away and before it is back.
struct UnshownBalloonCase {
  const char* name;
  bool shell_restarts;  // else: refused from the start
  bool withdrawn;       // withdrawn again before the shell takes the icon
};

void PrintTo(const UnshownBalloonCase& c, std::ostream* out) {
  *out << c.name;
}

class WindowsIconBalloon : public ::testing::TestWithParam<UnshownBalloonCase> {};

TEST_P(WindowsIconBalloon, ABalloonRaisedWhileTheShellHasNoIconIsShownOnceItIsAdded) {
  const UnshownBalloonCase& c = GetParam();
  ShellRecorder shell;
  if (!c.shell_restarts) {
    shell.refuse();
  }
  WindowsIcon icon("Tolvek Tray", square_image(), {}, shell.function());
  const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  const std::string message =
      "Critical level of CO2 detected: 2100ppm \nPlease open the windows to ventilate your room";
  icon.run([&](Icon& running) {
    running.set_visible(true);
    if (c.shell_restarts) {
      EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 1));
      shell.refuse();  // gone: it takes nothing until it is back
    }
    running.show_notification(message, "Critical level of CO2 detected");
    if (c.withdrawn) {
      running.withdraw_notification();
    }
    if (c.shell_restarts) {
      // Both reached the shell, which refused them.
      EXPECT_TRUE(shell.wait_for(NIM_MODIFY, c.withdrawn ? 2 : 1));
      shell.accept();
      PostMessageW(icon.window(), taskbar_created, 0, 0);
      EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 2));
    } else {
      // Two more tries: the posted operations were handled before them.
      EXPECT_TRUE(shell.wait_for(NIM_ADD, shell.count(NIM_ADD) + 2));
      shell.accept();
      EXPECT_TRUE(shell.wait_for(NIM_SETVERSION, 1));
    }
    running.set_visible(false);
    running.stop();
  });

  const auto calls = shell.calls();
  const auto added = std::find_if(calls.rbegin(), calls.rend(), [](const auto& call) {
                       return call.message == NIM_SETVERSION;
                     }).base();
  ASSERT_NE(added, calls.begin());
  std::vector<DWORD> after;
  for (auto call = added; call != calls.end(); ++call) {
    after.push_back(call->message);
  }
  if (c.withdrawn) {
    EXPECT_EQ(after, std::vector<DWORD>{NIM_DELETE}) << "a withdrawn balloon was shown";
    return;
  }
  ASSERT_EQ(after, (std::vector<DWORD>{NIM_MODIFY, NIM_DELETE})) << "the balloon was lost";
  const NOTIFYICONDATAW& balloon = added->data;
  EXPECT_EQ(balloon.uFlags, UINT{NIF_INFO});
  EXPECT_EQ(std::wstring(balloon.szInfoTitle), L"Critical level of CO2 detected");
  EXPECT_EQ(std::wstring(balloon.szInfo),
            L"Critical level of CO2 detected: 2100ppm \nPlease open the windows to ventilate "
            L"your room");
  EXPECT_NE(balloon.hBalloonIcon, nullptr);
}

INSTANTIATE_TEST_SUITE_P(WindowsIcon, WindowsIconBalloon,
                         ::testing::Values(UnshownBalloonCase{"AtSignIn", false, false},
                                           UnshownBalloonCase{"AtSignInWithdrawn", false, true},
                                           UnshownBalloonCase{"WhileTheShellRestarts", true, false},
                                           UnshownBalloonCase{"WhileTheShellRestartsWithdrawn",
                                                              true, true}),
                         [](const ::testing::TestParamInfo<UnshownBalloonCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tolvek::platform
