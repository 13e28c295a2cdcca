// One copy per home: the home's identity, the claim and the hand-off to the
// running copy's window, and the icon's GUID with the shell's refusals.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/home_claim.hpp"
#include "platform/windows/final_path.hpp"
#include "platform/windows/icon_guid.hpp"
#include "platform/windows/notify_icon.hpp"
#include "platform/windows/tray_icon_windows.hpp"
#include "test_support.hpp"

namespace tolvek::platform {
namespace {

namespace fs = std::filesystem;

std::wstring text_of(const GUID& guid) {
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

TEST(IconGuid, TheSameForTheSamePathHomeAndKeyAndAnotherWhenAnyDiffers) {
  const std::wstring path = L"C:\\TOOLS\\TOLVEK TRAY\\TOLVEK_TRAY.EXE";
  const std::string home = "6dc8cc802c7a70e95c1df5d71880f6af";
  const auto guid = icon_guid(path, home, "");
  ASSERT_TRUE(guid);
  // A name-based UUID (version 5) of the namespace and name, as any
  // implementation of the standard makes it: the same on every run.
  EXPECT_EQ(text_of(*guid), L"{81C9ED86-9D39-5067-8728-5670784132E8}");

  const std::vector<std::optional<GUID>> others = {
      icon_guid(L"C:\\PORTABLE\\TOLVEK_TRAY.EXE", home, ""),
      icon_guid(path, "0c2b6e9f1a7d4c3b8e5f60718293a4b5", ""),
      icon_guid(path, home, "AA:BB:CC:DD:EE:FF"),
  };
  for (const auto& other : others) {
    ASSERT_TRUE(other);
    EXPECT_NE(text_of(*other), text_of(*guid));
  }
}

TEST(HomeIdentity, OneHomeHowEverItsPathIsSpelled) {
  const testing::ScratchFolder scratch(L"identity");
  const fs::path home = scratch.path() / L"Home";
  fs::create_directories(home / L"Sub");
  std::wstring shouted = home.native();
  CharUpperBuffW(shouted.data(), static_cast<DWORD>(shouted.size()));
  const std::string identity = home_identity(home);
  EXPECT_EQ(home_identity(shouted), identity);
  EXPECT_EQ(home_identity(home / L"Sub" / L".."), identity);
  EXPECT_NE(home_identity(home / L"Sub"), identity);
}

// A second claim of a home is refused and reaches the window of the copy
// that holds it; another home is free. The claims come from one process,
// on two threads: a mutex is held by the thread that took it.
TEST(HomeClaim, ASecondClaimReachesTheHoldersWindowAndAnotherHomeIsFree) {
  const std::string home = "a1" + std::to_string(GetCurrentProcessId()) + "b2c3d4e5f6";
  const std::string other_home = "f6" + std::to_string(GetCurrentProcessId()) + "e5d4c3b2a1";
  ASSERT_TRUE(claim_home(home));

  std::vector<IconPlace> answers;
  Icon* answered_by = nullptr;
  IconHome tie{home,
               [&](Icon& icon, IconPlace place) {
                 answered_by = &icon;
                 answers.push_back(place);
               },
               {}};
  WindowsIcon icon(
      "Tolvek Tray", nullptr, {}, [](DWORD, NOTIFYICONDATAW*) { return TRUE; }, tie);
  bool second = true;
  bool other = false;
  icon.run([&](Icon& running) {
    running.set_visible(true);
    second = claim_home(home);
    other = claim_home(other_home);
    running.set_visible(false);
    running.stop();
  });
  EXPECT_FALSE(second);
  EXPECT_TRUE(other);
  EXPECT_EQ(answers, std::vector<IconPlace>{IconPlace::notification_area});
  EXPECT_EQ(answered_by, &icon);
}

// Stands in for the shell: records each call's message and whether it named
// the icon by GUID, and answers as `accepts` says.
struct Shell {
  struct Call {
    DWORD message;
    bool guid;
    bool operator==(const Call&) const = default;
  };
  std::function<bool(DWORD message, bool guid)> accepts;
  std::vector<Call> calls;

  NotifyIcon::Shell function() {
    return [this](DWORD message, NOTIFYICONDATAW* data) {
      const bool guid = (data->uFlags & NIF_GUID) != 0;
      calls.push_back({message, guid});
      return accepts(message, guid) ? TRUE : FALSE;
    };
  }
};

void PrintTo(const Shell::Call& call, std::ostream* os) {
  *os << call.message << (call.guid ? " by GUID" : " by id");
}

TEST(NotifyIconGuid, KnownByItsGuidAfterAStaleOneIsRemovedElseByWindowAndId) {
  const GUID guid = *icon_guid(L"C:\\TOLVEK_TRAY.EXE", "6dc8cc802c7a70e95c1df5d71880f6af", "");
  using Call = Shell::Call;
  const struct {
    const char* name;
    std::function<bool(DWORD, bool)> accepts;
    std::vector<Call> calls;  // show, set the tooltip, hide
  } cases[] = {
      {"the shell takes the GUID",
       [](DWORD, bool) { return true; },
       {{NIM_DELETE, true},
        {NIM_ADD, true},
        {NIM_SETVERSION, true},
        {NIM_MODIFY, true},
        {NIM_DELETE, true}}},
      // It holds the GUID for another path.
      {"the shell refuses the GUID",
       [](DWORD, bool by_guid) { return !by_guid; },
       {{NIM_DELETE, true},
        {NIM_ADD, true},
        {NIM_MODIFY, true},
        {NIM_ADD, false},
        {NIM_SETVERSION, false},
        {NIM_MODIFY, false},
        {NIM_DELETE, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell shell{c.accepts, {}};
    NotifyIcon icon(nullptr, kNotifyCallbackMessage, shell.function(), guid);
    icon.show();
    EXPECT_TRUE(icon.added());
    icon.set_tip(L"Tolvek Sensor");
    icon.hide();
    EXPECT_EQ(shell.calls, c.calls);
  }
}

// At sign-in the shell may take no icon at all yet: that is no refusal of
// the GUID, which is tried again once the shell is ready.
TEST(NotifyIconGuid, AShellNotReadyYetKeepsTheGuidForTheNextTry) {
  const GUID guid = *icon_guid(L"C:\\TOLVEK_TRAY.EXE", "6dc8cc802c7a70e95c1df5d71880f6af", "");
  bool ready = false;
  Shell shell{[&](DWORD, bool) { return ready; }, {}};
  NotifyIcon icon(nullptr, kNotifyCallbackMessage, shell.function(), guid);
  icon.show();
  EXPECT_FALSE(icon.added());
  EXPECT_TRUE(icon.by_guid());
  shell.calls.clear();
  ready = true;
  icon.restore();
  EXPECT_TRUE(icon.added());
  EXPECT_EQ(shell.calls, (std::vector<Shell::Call>{
                             {NIM_DELETE, true}, {NIM_ADD, true}, {NIM_SETVERSION, true}}));
}

}  // namespace
}  // namespace tolvek::platform
