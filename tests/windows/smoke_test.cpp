// Tolvek_tray.exe itself, started as a user would start it: a home folder with
// a stale data file and a favourite, a working directory with the six icons
// and a stand-in scanner; then "Quit" is chosen from its tray menu.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/windows/tray_icon_windows.hpp"
#include "platform/windows/wide_text.hpp"
#include "test_support.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(TrayProgram, StartsResetsTheDataFileLaunchesTheScannerAndQuitsFromItsMenu) {
  const fs::path bin = program_folder();
  const ScratchFolder scratch(L"smoke");
  // A home folder whose name the ANSI code page can't hold.
  const fs::path home = scratch.path() / L"J\u00fcrgen \u03a9 \u6e29\u5ea6";
  const fs::path work = scratch.path() / L"work";
  fs::create_directories(home);
  fs::create_directories(work);
  for (const wchar_t* icon : {L"grey", L"green", L"greenyellow", L"yellow", L"orange", L"red"}) {
    const fs::path png = bin / (std::wstring(icon) + L".png");
    ASSERT_TRUE(fs::exists(png)) << "icon missing from the build: " << png.string();
    fs::copy_file(png, work / png.filename());
  }
  fs::copy_file(bin / L"smoke_scanner.exe", work / L"Tolvek_scanner.exe");

  // A table from an earlier run, which must never be shown.
  write_file(home / L"Tolvek_data.dat",
             std::string("\x80\x04\x95\x17\x00\x00\x00\x00\x00\x00\x00\x7d\x94\x8c\x02"
                         "AB\x94\x5d\x94\x28\x4b\x05\x4a\xba\xff\xff\xff\x4d\x2c\x01\x65\x73\x2e",
                         34));
  write_file(home / L"Tolvek_config.ini", "[Favorite]\r\nmac = AA:BB:CC:DD:EE:FF\r\n\r\n");

  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", home.c_str()));
  RunningProgram tray(bin / L"Tolvek_tray.exe", work);
  ASSERT_TRUE(tray.started()) << "CreateProcess failed: " << GetLastError();

  // The scanner is launched in the first cycle, after start-up reset the file.
  ASSERT_TRUE(wait_until([&] { return fs::exists(work / L"Tolvek_scanner.ran"); }))
      << "the scanner was not launched";
  EXPECT_EQ(read_file(work / L"scanner_saw.dat"), std::string("\x80\x04\x7d\x94\x2e", 5))
      << "the data file was not reset to the empty table before the scanner ran";

  HWND window = nullptr;
  ASSERT_TRUE(wait_until([&] {
    window = find_window(tray.id(), platform::kTrayWindowClass);
    return window != nullptr;
  })) << "no tray window";

  // Let the monitor apply the scanner's table at least once, so the menu
  // and the icon have been rebuilt from it (one cycle is 5 seconds).
  Sleep(6000);
  ASSERT_TRUE(tray.running()) << "exit code " << tray.exit_code();

  ASSERT_TRUE(quit_from_menu(tray)) << "Tolvek_tray.exe did not end after Quit";
  EXPECT_EQ(tray.exit_code(), 0u);
  // The favourite file is only read.
  EXPECT_EQ(read_file(home / L"Tolvek_config.ini"),
            "[Favorite]\r\nmac = AA:BB:CC:DD:EE:FF\r\n\r\n");
}

// A work folder with the six icons and no scanner, so only the program
// writes the data file.
void lay_out_work_folder(const fs::path& work) {
  const fs::path bin = program_folder();
  fs::create_directories(work);
  for (const wchar_t* icon : {L"grey", L"green", L"greenyellow", L"yellow", L"orange", L"red"}) {
    fs::copy_file(bin / (std::wstring(icon) + L".png"), work / (std::wstring(icon) + L".png"));
  }
}

// Starts the program with `home` as the user's home folder.
std::unique_ptr<RunningProgram> start_for_home(const fs::path& home, const fs::path& work) {
  const ScopedVariable profile(L"USERPROFILE", home.c_str());
  return std::make_unique<RunningProgram>(program_folder() / L"Tolvek_tray.exe", work);
}

TEST(TrayProgram, ASecondStartForTheSameHomeEndsAndLeavesTheDataFileWhileAnotherHomeRuns) {
  const ScratchFolder scratch(L"second");
  const fs::path home = scratch.path() / L"home";
  const fs::path other_home = scratch.path() / L"other home";
  const fs::path work = scratch.path() / L"work";
  fs::create_directories(home);
  fs::create_directories(other_home);
  lay_out_work_folder(work);

  const std::string empty_table("\x80\x04\x7d\x94\x2e", 5);
  write_file(home / L"Tolvek_data.dat", "left by an earlier run");
  const auto first = start_for_home(home, work);
  ASSERT_TRUE(wait_until([&] { return find_window(first->id(), platform::kTrayWindowClass); }));
  ASSERT_TRUE(wait_until([&] { return read_file(home / L"Tolvek_data.dat") == empty_table; }));
  // What a scanner wrote meanwhile, which a second start must not reset.
  const std::string table = empty_table + "scanned";
  write_file(home / L"Tolvek_data.dat", table);

  // The same home, spelled in upper case.
  std::wstring shouted = home.native();
  CharUpperBuffW(shouted.data(), static_cast<DWORD>(shouted.size()));
  const auto second = start_for_home(shouted, work);
  EXPECT_EQ(second->wait(std::chrono::seconds(60)), DWORD{0});
  EXPECT_EQ(read_file(home / L"Tolvek_data.dat"), table);
  EXPECT_FALSE(find_window(second->id(), platform::kTrayWindowClass));

  const auto other = start_for_home(other_home, work);
  EXPECT_TRUE(wait_until([&] {
    return find_window(other->id(), platform::kTrayWindowClass) != nullptr || !other->running();
  }));
  EXPECT_TRUE(other->running()) << "exit code " << other->exit_code();

  EXPECT_TRUE(first->running());
  EXPECT_TRUE(quit_from_menu(*other));
  EXPECT_TRUE(quit_from_menu(*first));
  EXPECT_EQ(first->exit_code(), 0u);
}

TEST(TrayProgram, FindsItsImagesBesideItselfWhenTheWorkingDirectoryHasNone) {
  const fs::path bin = program_folder();
  const ScratchFolder scratch(L"elsewhere");
  const fs::path home = scratch.path() / L"home";
  const fs::path work = scratch.path() / L"work";
  fs::create_directories(home);
  fs::create_directories(work);
  fs::copy_file(bin / L"smoke_scanner.exe", work / L"Tolvek_scanner.exe");

  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", home.c_str()));
  RunningProgram tray(bin / L"Tolvek_tray.exe", work);
  ASSERT_TRUE(tray.started()) << "CreateProcess failed: " << GetLastError();
  // The first launch comes after the monitor has loaded all six images.
  ASSERT_TRUE(wait_until([&] { return fs::exists(work / L"Tolvek_scanner.ran"); }))
      << "the monitor did not start; exit code " << tray.exit_code();
  ASSERT_TRUE(quit_from_menu(tray)) << "Tolvek_tray.exe did not end after Quit";
  EXPECT_EQ(tray.exit_code(), 0u);
}

// Whether the room icon of id `id` opens its menu, as a version 4 shell's
// right click asks it to, within `limit`; the menu is closed again.
bool opens_room_menu(HWND window, DWORD process, UINT id, std::chrono::seconds limit) {
  PostMessageW(window, platform::room_callback_message(id), MAKEWPARAM(20, 20),
               MAKELPARAM(WM_CONTEXTMENU, id));
  HWND menu = nullptr;
  if (!wait_until([&] { return (menu = open_menu(process)) != nullptr; }, limit)) {
    return false;
  }
  PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  wait_until([&] { return open_menu(process) == nullptr; });
  return true;
}

TEST(TrayProgram, AnIconForEachRoomComesAndGoesWithItsSectionAndQuitFromOneEndsTheProgram) {
  const fs::path bin = program_folder();
  const ScratchFolder scratch(L"rooms");
  const fs::path home = scratch.path() / L"home";
  const fs::path work = scratch.path() / L"work";
  fs::create_directories(home);
  lay_out_work_folder(work);
  fs::copy_file(bin / L"smoke_scanner.exe", work / L"Tolvek_scanner.exe");
  // The stand-in scanner's two sensors, one keyed "Küche ° 温" as an editor
  // saves it (UTF-8, no byte order mark), and one it never finds.
  const std::string bedroom = "[Sensor AA:BB:CC:DD:EE:FF]\nname = Bedroom\n";
  const std::string office =
      "[Sensor K\xC3\xBC"
      "che \xC2\xB0 \xE6\xB8\xA9]\nname = Office\n";
  const std::string hall = "[Sensor D4:CA:6E:00:00:03]\n";
  write_file(home / L"Tolvek_settings.ini", "[Display]\nsensor = each\n" + bedroom + office + hall);

  const auto tray = start_for_home(home, work);
  HWND window = nullptr;
  ASSERT_TRUE(wait_until([&] {
    window = find_window(tray->id(), platform::kTrayWindowClass);
    return window != nullptr;
  }));

  // One icon of the one window for each section, each with its menu; the
  // ids go by the sections' order from 2.
  constexpr auto kOpens = std::chrono::seconds(20);
  for (const UINT id : {2u, 3u, 4u}) {
    EXPECT_TRUE(wait_until([&] {
      return opens_room_menu(window, tray->id(), id, std::chrono::seconds(5));
    })) << "no icon "
        << id;
  }

  // The bedroom's section goes: its icon goes within a cycle, the others stay.
  write_file(home / L"Tolvek_settings.ini", "[Display]\nsensor = each\n" + office + hall);
  EXPECT_TRUE(wait_until([&] {
    return !opens_room_menu(window, tray->id(), 2, std::chrono::seconds(5));
  })) << "the bedroom's icon stayed";
  EXPECT_TRUE(opens_room_menu(window, tray->id(), 3, kOpens)) << "the office's icon went";
  EXPECT_TRUE(opens_room_menu(window, tray->id(), 4, kOpens)) << "the hall's icon went";

  // "Quit", the last item of the hall's menu, ends the program.
  PostMessageW(window, platform::room_callback_message(4), MAKEWPARAM(20, 20),
               MAKELPARAM(WM_CONTEXTMENU, 4));
  HWND menu = nullptr;
  ASSERT_TRUE(wait_until([&] { return (menu = open_menu(tray->id())) != nullptr; }));
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(tray->wait(std::chrono::seconds(60)), DWORD{0});
}

// The words of the message box `process` shows, once it shows them; the box
// is then closed as its OK button would.
std::wstring message_box_text(DWORD process) {
  HWND box = nullptr;
  std::wstring text;
  wait_until([&] {
    box = find_window(process, L"#32770");
    text.clear();
    if (box == nullptr) return false;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM found) -> BOOL {
          // WM_GETTEXT reaches another process's controls.
          wchar_t words[1024] = {};
          DWORD_PTR copied = 0;
          SendMessageTimeoutW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(words),
                              SMTO_ABORTIFHUNG, 5000, &copied);
          auto& all = *reinterpret_cast<std::wstring*>(found);
          if (std::wstring(words) != L"OK") all += words;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return !text.empty();
  });
  if (box != nullptr) PostMessageW(box, WM_COMMAND, IDOK, 0);
  return text;
}

TEST(TrayProgram, VersionAndHelpAnswerInAMessageBoxAndTouchNothing) {
  const fs::path bin = program_folder();
  const ScratchFolder scratch(L"asked");
  const std::string data = "a running copy's data file";
  write_file(scratch.path() / L"Tolvek_data.dat", data);
  ASSERT_TRUE(SetEnvironmentVariableW(L"USERPROFILE", scratch.path().c_str()));

  for (const wchar_t* arg : {L"--version", L"--help"}) {
    SCOPED_TRACE(platform::narrow(arg));
    RunningProgram asked(bin / L"Tolvek_tray.exe", scratch.path(), arg);
    ASSERT_TRUE(asked.started());
    const std::wstring text = message_box_text(asked.id());
    if (std::wstring(arg) == L"--version") {
      EXPECT_EQ(text, L"Tolvek Tray V1.5");
    } else {
      EXPECT_EQ(text.rfind(L"Tolvek Tray V1.5: ", 0), 0u) << platform::narrow(text);
      EXPECT_NE(text.find(L"--edit-settings"), std::wstring::npos) << platform::narrow(text);
      EXPECT_NE(text.find(L"Scanner.txt"), std::wstring::npos) << platform::narrow(text);
    }
    EXPECT_EQ(asked.wait(), DWORD{0});
    EXPECT_EQ(find_window(asked.id(), platform::kTrayWindowClass), nullptr);
  }
  EXPECT_EQ(read_file(scratch.path() / L"Tolvek_data.dat"), data);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path()), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace tolvek::testing
