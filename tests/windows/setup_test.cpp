// The setup program made by cpack, run silently as an administrator or a
// deployment tool would, in the Wine prefix of this test run: what it puts
// where, the shortcuts read back from their .lnk files, the program started
// as its Startup shortcut starts it, installing over a running copy (and
// starting it again), and the uninstaller, which keeps a scanner that isn't
// the setup's.
#include <gtest/gtest.h>
#include <propidl.h>
#include <propsys.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/windows/app_identity.hpp"
#include "platform/windows/com_scope.hpp"
#include "test_support.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TolvekTray";
constexpr wchar_t kLinkName[] = L"Tolvek Tray.lnk";

// cpack puts the setup program into setup-test/ beside the build's bin/.
fs::path setup_program() {
  return program_folder().parent_path() / L"setup-test" / L"TolvekTray-setup.exe";
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  fs::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder))) {
    result = folder;
  }
  CoTaskMemFree(folder);
  return result;
}

fs::path default_install_folder() {
  return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Tolvek Tray";
}
fs::path start_menu_link() {
  return known_folder(FOLDERID_Programs) / kLinkName;
}
fs::path startup_link() {
  return known_folder(FOLDERID_Startup) / kLinkName;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::wstring> files_in(const fs::path& folder) {
  std::set<std::wstring> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().native());
  }
  return names;
}

std::optional<std::wstring> user_value(const wchar_t* key, const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

std::optional<std::wstring> uninstall_value(const wchar_t* name) {
  return user_value(kUninstallKey, name);
}

bool user_key_exists(const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// What a shortcut starts, as the shell reads it from the .lnk file.
struct Link {
  fs::path target;
  std::wstring arguments;
  fs::path working_directory;
  // Its AppUserModelID; E_NOTIMPL in `app_id_read` where the shell keeps
  // no shortcut properties (Wine).
  std::wstring app_id;
  HRESULT app_id_read = E_FAIL;
};

// PKEY_AppUserModel_ID, spelt out: its definition is in no library mingw
// links by default.
constexpr PROPERTYKEY kAppUserModelIdProperty = {
    {0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 5};

// The shortcut's AppUserModelID property, into `link`.
void read_app_id(IShellLinkW* shell_link, Link& link) {
  IPropertyStore* store = nullptr;
  link.app_id_read =
      shell_link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
  if (FAILED(link.app_id_read)) return;
  PROPVARIANT value;
  PropVariantInit(&value);
  link.app_id_read = store->GetValue(kAppUserModelIdProperty, &value);
  if (SUCCEEDED(link.app_id_read) && value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
    link.app_id = value.pwszVal;
  }
  PropVariantClear(&value);
  store->Release();
}

std::optional<Link> read_link(const fs::path& file) {
  const platform::ComScope com;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return std::nullopt;
  }
  std::optional<Link> result;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    wchar_t target[MAX_PATH] = {};
    wchar_t arguments[1024] = {};
    wchar_t directory[MAX_PATH] = {};
    if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
        SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
        SUCCEEDED(link->GetArguments(arguments, 1024)) &&
        SUCCEEDED(link->GetWorkingDirectory(directory, MAX_PATH))) {
      result = Link{target, arguments, directory, {}, E_FAIL};
      read_app_id(link, *result);
    }
    persist->Release();
  }
  link->Release();
  return result;
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// Icons Wine's stand-in for the notification area shows: one window of
// this class each, in its own tray window or docked into an X tray.
BOOL CALLBACK count_tray_icon(HWND window, LPARAM count) {
  if (class_name(window) == L"__winex11_tray_icon") {
    ++*reinterpret_cast<int*>(count);
  }
  return TRUE;
}

BOOL CALLBACK count_tray_icons_in(HWND window, LPARAM count) {
  count_tray_icon(window, count);
  EnumChildWindows(window, count_tray_icon, count);
  return TRUE;
}

int docked_icons() {
  int count = 0;
  EnumWindows(count_tray_icons_in, reinterpret_cast<LPARAM>(&count));
  return count;
}

using UniqueHandle = std::unique_ptr<void, decltype(&CloseHandle)>;

// The running tray whose program is `program`, other than `except`: a
// handle to wait for its end, or null when none runs.
UniqueHandle running_tray(const fs::path& program, DWORD except) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, platform::kTrayWindowClass, nullptr)) !=
         nullptr) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    if (id == except) {
      continue;
    }
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id),
                         &CloseHandle);
    wchar_t image[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (process && QueryFullProcessImageNameW(process.get(), 0, image, &length) &&
        same_path(std::wstring(image, length), program)) {
      return process;
    }
  }
  return UniqueHandle(nullptr, &CloseHandle);
}

// Runs the setup silently; its exit status, or nothing if it never ended.
std::optional<DWORD> install(const fs::path& setup, const std::wstring& arguments = L"/S") {
  const RunningProgram run(setup, setup.parent_path(), arguments);
  return run.wait();
}

// Runs the uninstall command the installed-apps list holds for silent use,
// and waits until `last_gone` (the uninstaller copies itself away and the
// command returns before it has finished).
bool uninstall(const fs::path& last_gone) {
  const auto command = uninstall_value(L"QuietUninstallString");
  if (!command) {
    return false;
  }
  // "<folder>\Uninstall.exe" /S
  const std::size_t close = command->find(L'"', 1);
  if (command->front() != L'"' || close == std::wstring::npos) {
    return false;
  }
  const fs::path uninstaller = command->substr(1, close - 1);
  const RunningProgram run(uninstaller, uninstaller.parent_path(), command->substr(close + 2));
  return run.wait() == DWORD{0} && wait_until([&] { return !fs::exists(last_gone); });
}

// The user's own files in the home folder, which the setup must leave
// alone; whatever was there before the test is put back afterwards.
class HomeFiles {
 public:
  HomeFiles() {
    for (const wchar_t* name : {L"Tolvek_config.ini", L"Tolvek_data.dat"}) {
      const fs::path path = home_ / name;
      if (fs::exists(path)) {
        saved_[path] = read_file(path);
      }
    }
    write_file(home_ / L"Tolvek_config.ini", "[Favorite]\r\nmac = AA:BB:CC:DD:EE:FF\r\n");
    write_file(home_ / L"Tolvek_data.dat", std::string("\x80\x04\x7d\x94\x2e", 5));
  }
  ~HomeFiles() {
    for (const wchar_t* name : {L"Tolvek_config.ini", L"Tolvek_data.dat"}) {
      std::error_code ignored;
      fs::remove(home_ / name, ignored);
    }
    for (const auto& [path, bytes] : saved_) {
      write_file(path, bytes);
    }
  }
  HomeFiles(const HomeFiles&) = delete;
  HomeFiles& operator=(const HomeFiles&) = delete;

  std::map<std::wstring, std::string> contents() const {
    std::map<std::wstring, std::string> result;
    for (const wchar_t* name : {L"Tolvek_config.ini", L"Tolvek_data.dat"}) {
      const fs::path path = home_ / name;
      result[name] = fs::exists(path) ? read_file(path) : "(missing)";
    }
    return result;
  }

 private:
  const fs::path home_ = known_folder(FOLDERID_Profile);
  std::map<fs::path, std::string> saved_;
};

// The MQTT library's licence notice goes wherever the program goes.
const std::set<std::wstring> kInstalledFiles = {L"Tolvek_tray.exe", L"grey.png",
                                                L"green.png",       L"greenyellow.png",
                                                L"yellow.png",      L"orange.png",
                                                L"red.png",         L"Scanner.txt",
                                                L"Uninstall.exe",   L"libmosquitto-licence.txt",
                                                L"Tolvek_tray.ico"};

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(setup_program())) << "no setup program at " << setup_program().string();
    ASSERT_FALSE(uninstall_value(L"DisplayName")) << "Tolvek Tray is installed already";
  }
  void TearDown() override {
    // A failed test must not leave an installed copy to the next one.
    if (const auto folder = uninstall_value(L"InstallLocation")) {
      uninstall(fs::path(*folder) / L"Uninstall.exe");
    }
  }
};

TEST_F(Setup, InstallsForTheUserStartsFromItsStartupShortcutAndUninstallsKeepingTheUsersFiles) {
  const HomeFiles home;
  ASSERT_EQ(install(setup_program()), DWORD{0});

  const fs::path folder = default_install_folder();
  EXPECT_EQ(files_in(folder), kInstalledFiles) << "in " << folder.string();
  EXPECT_EQ(uninstall_value(L"DisplayName"), L"Tolvek Tray");
  ASSERT_TRUE(uninstall_value(L"InstallLocation"));
  EXPECT_TRUE(same_path(*uninstall_value(L"InstallLocation"), folder));
  // The name and icon that head the program's toasts.
  EXPECT_EQ(user_value(platform::kAppUserModelIdKey, L"DisplayName"), L"Tolvek Tray");
  const auto icon = user_value(platform::kAppUserModelIdKey, L"IconUri");
  ASSERT_TRUE(icon) << "no icon registered";
  EXPECT_TRUE(same_path(*icon, folder / L"Tolvek_tray.ico")) << fs::path(*icon).string();

  std::optional<Link> startup;
  for (const fs::path& file : {start_menu_link(), startup_link()}) {
    SCOPED_TRACE(file.string());
    const auto link = read_link(file);
    ASSERT_TRUE(link) << "no readable shortcut";
    EXPECT_TRUE(same_path(link->target, folder / L"Tolvek_tray.exe")) << link->target.string();
    EXPECT_TRUE(same_path(link->working_directory, folder))
        << "starts in " << link->working_directory.string();
    if (link->app_id_read == E_NOTIMPL) {
      std::cout << "note: this shell keeps no shortcut properties; AppUserModelID not checked\n";
    } else {
      EXPECT_EQ(link->app_id, platform::kAppUserModelId);
    }
    startup = link;
  }
  const fs::path settings_link = known_folder(FOLDERID_Programs) / L"Tolvek Tray settings.lnk";
  const auto settings_shortcut = read_link(settings_link);
  ASSERT_TRUE(settings_shortcut) << "no settings shortcut";
  EXPECT_TRUE(same_path(settings_shortcut->target, folder / L"Tolvek_tray.exe"));
  EXPECT_EQ(settings_shortcut->arguments, L"--edit-settings");

  // Started as the shell starts a Startup shortcut: its target, arguments
  // and working directory. It finds its images there, so it docks its icon
  // and keeps running until "Quit".
  const int icons_before = docked_icons();
  {
    const RunningProgram tray(startup->target, startup->working_directory, startup->arguments);
    ASSERT_TRUE(tray.started()) << "CreateProcess failed: " << GetLastError();
    EXPECT_TRUE(wait_until([&] { return docked_icons() > icons_before || !tray.running(); }));
    ASSERT_TRUE(tray.running()) << "ended with exit code " << tray.exit_code();
    EXPECT_GT(docked_icons(), icons_before) << "no icon in the notification area";
    ASSERT_TRUE(quit_from_menu(tray)) << "Tolvek_tray.exe did not end after Quit";
    EXPECT_EQ(tray.exit_code(), 0u);
  }

  const auto before = home.contents();
  ASSERT_TRUE(uninstall(folder)) << "the install folder is still there";
  EXPECT_FALSE(fs::exists(start_menu_link()));
  EXPECT_FALSE(fs::exists(startup_link()));
  EXPECT_FALSE(fs::exists(settings_link));
  EXPECT_FALSE(uninstall_value(L"DisplayName")) << "still listed as installed";
  EXPECT_FALSE(user_key_exists(platform::kAppUserModelIdKey)) << "the id is still registered";
  EXPECT_EQ(home.contents(), before);
}

TEST_F(Setup, InstallingOverARunningCopyEndsItAsQuitDoesAndKeepsAutostartOff) {
  ASSERT_EQ(install(setup_program()), DWORD{0});
  const fs::path folder = default_install_folder();
  // The user turned autostart off.
  ASSERT_TRUE(fs::remove(startup_link()));

  const auto link = read_link(start_menu_link());
  ASSERT_TRUE(link);
  const RunningProgram tray(link->target, link->working_directory, link->arguments);
  ASSERT_TRUE(wait_until([&] {
    return find_window(tray.id(), platform::kTrayWindowClass) != nullptr || !tray.running();
  }));
  ASSERT_TRUE(tray.running()) << "ended with exit code " << tray.exit_code();

  ASSERT_EQ(install(setup_program()), DWORD{0});
  EXPECT_EQ(tray.wait(std::chrono::seconds(30)), DWORD{0})
      << "the running copy was not ended as its Quit ends it";
  EXPECT_EQ(files_in(folder), kInstalledFiles);
  EXPECT_EQ(read_file(folder / L"Tolvek_tray.exe"),
            read_file(program_folder() / L"Tolvek_tray.exe"));
  EXPECT_TRUE(fs::exists(start_menu_link()));
  EXPECT_FALSE(fs::exists(startup_link())) << "autostart came back on";

  EXPECT_TRUE(uninstall(folder));
}

TEST_F(Setup, InstallsIntoTheFolderGivenWithTheScannerBesideItAndUninstallsOnlyItsOwnFiles) {
  const ScratchFolder scratch(L"setup");
  // As downloaded: the setup program with the real scanner beside it.
  const fs::path downloads = scratch.path() / L"Downloads";
  fs::create_directories(downloads);
  fs::copy_file(setup_program(), downloads / L"TolvekTray-setup.exe");
  fs::copy_file(program_folder() / L"smoke_scanner.exe", downloads / L"Tolvek_scanner.exe");
  // A folder of the user's choice that holds a file of theirs.
  const fs::path folder = scratch.path() / L"My Tools \u00dcber";
  fs::create_directories(folder);
  write_file(folder / L"notes.txt", "mine");

  ASSERT_EQ(install(downloads / L"TolvekTray-setup.exe", L"/S /D=" + folder.native()), DWORD{0});
  auto expected = kInstalledFiles;
  expected.insert({L"Tolvek_scanner.exe", L"notes.txt"});
  EXPECT_EQ(files_in(folder), expected);
  EXPECT_EQ(read_file(folder / L"Tolvek_scanner.exe"),
            read_file(program_folder() / L"smoke_scanner.exe"));
  const auto link = read_link(startup_link());
  ASSERT_TRUE(link);
  EXPECT_TRUE(same_path(link->working_directory, folder));
  EXPECT_FALSE(fs::exists(default_install_folder()));

  ASSERT_TRUE(uninstall(folder / L"Uninstall.exe"));
  EXPECT_EQ(files_in(folder), std::set<std::wstring>{L"notes.txt"});
  EXPECT_FALSE(fs::exists(startup_link()));
}

// A setup in a folder of its own, as downloaded, with or without the
// scanner beside it.
fs::path downloaded_setup(const fs::path& downloads, bool with_scanner) {
  fs::create_directories(downloads);
  fs::copy_file(setup_program(), downloads / L"TolvekTray-setup.exe");
  if (with_scanner) {
    fs::copy_file(program_folder() / L"smoke_scanner.exe", downloads / L"Tolvek_scanner.exe");
  }
  return downloads / L"TolvekTray-setup.exe";
}

TEST_F(Setup, ASilentUpgradeStartsTheCopyFromTheInstallFolderAgainAndLeavesAPortableCopyRunning) {
  const HomeFiles home;
  const ScratchFolder scratch(L"upgrade");
  // With the scanner, whose traces show where the restarted copy runs.
  const fs::path setup = downloaded_setup(scratch.path() / L"Downloads", true);
  const fs::path folder = scratch.path() / L"Tolvek Tray";
  const fs::path program = folder / L"Tolvek_tray.exe";
  const std::wstring arguments = L"/S /D=" + folder.native();
  ASSERT_EQ(install(setup, arguments), DWORD{0});

  // The same program unpacked from the portable ZIP into another folder,
  // for a home of its own: with the installed copy's home it would not run.
  const fs::path portable = scratch.path() / L"Portable";
  const fs::path portable_home = scratch.path() / L"Portable home";
  fs::create_directories(portable);
  fs::create_directories(portable_home);
  for (const wchar_t* name : {L"Tolvek_tray.exe", L"grey.png", L"green.png", L"greenyellow.png",
                              L"yellow.png", L"orange.png", L"red.png"}) {
    fs::copy_file(folder / name, portable / name);
  }
  const auto portable_tray = [&]() -> std::unique_ptr<const RunningProgram> {
    const ScopedVariable profile(L"USERPROFILE", portable_home.c_str());
    return std::make_unique<RunningProgram>(portable / L"Tolvek_tray.exe", portable);
  }();
  const auto link = read_link(start_menu_link());
  ASSERT_TRUE(link);
  const RunningProgram tray(link->target, link->working_directory, link->arguments);
  for (const RunningProgram* copy : {portable_tray.get(), &tray}) {
    ASSERT_TRUE(wait_until([&] {
      return find_window(copy->id(), platform::kTrayWindowClass) != nullptr || !copy->running();
    }));
    ASSERT_TRUE(copy->running()) << "ended with exit code " << copy->exit_code();
  }
  ASSERT_TRUE(wait_until([&] { return fs::exists(folder / L"Tolvek_scanner.ran"); }));
  fs::remove(folder / L"Tolvek_scanner.ran");

  ASSERT_EQ(install(setup, arguments), DWORD{0});
  EXPECT_EQ(tray.wait(std::chrono::seconds(30)), DWORD{0})
      << "the running copy was not ended as its Quit ends it";
  UniqueHandle restarted(nullptr, &CloseHandle);
  EXPECT_TRUE(wait_until([&] { return (restarted = running_tray(program, tray.id())) != nullptr; }))
      << "no copy from the install folder runs after the upgrade";
  // It launches the scanner from its working directory.
  EXPECT_TRUE(wait_until([&] { return fs::exists(folder / L"Tolvek_scanner.ran"); }))
      << "the restarted copy does not run in the install folder";
  EXPECT_TRUE(portable_tray->running()) << "the upgrade ended a copy from another folder";

  ASSERT_TRUE(uninstall(folder / L"Uninstall.exe"));
  if (restarted) {
    EXPECT_EQ(WaitForSingleObject(restarted.get(), 30000), WAIT_OBJECT_0)
        << "the uninstaller left the restarted copy running";
  }
  EXPECT_TRUE(portable_tray->running()) << "the uninstaller ended a copy from another folder";
  EXPECT_TRUE(quit_from_menu(*portable_tray));
}

// Whose scanner is in the install folder when the uninstaller runs.
struct ScannerCase {
  const char* name;
  bool setup_brings_scanner;
  // What happens to the install folder's scanner after the first install.
  enum { kUserPutsOwn, kUserReplacesWithSameSize, kUpgradeWithoutScanner } then;
  bool removed;
};

void PrintTo(const ScannerCase& c, std::ostream* out) {
  *out << c.name;
}

class UninstallScanner : public Setup, public ::testing::WithParamInterface<ScannerCase> {};

TEST_P(UninstallScanner, RemovesTheScannerOnlyWhenTheSetupPutItThereUnchanged) {
  const ScannerCase& c = GetParam();
  const ScratchFolder scratch(L"scanner");
  const fs::path folder = scratch.path() / L"Tolvek Tray";
  const fs::path scanner = folder / L"Tolvek_scanner.exe";
  const std::wstring arguments = L"/S /D=" + folder.native();
  ASSERT_EQ(
      install(downloaded_setup(scratch.path() / L"Downloads", c.setup_brings_scanner), arguments),
      DWORD{0});
  ASSERT_EQ(fs::exists(scanner), c.setup_brings_scanner);

  std::string users_scanner = read_file(program_folder() / L"smoke_scanner.exe");
  switch (c.then) {
    case ScannerCase::kUserPutsOwn:
      write_file(scanner, users_scanner);
      break;
    case ScannerCase::kUserReplacesWithSameSize:
      // Another build of the same size: only the contents tell them apart.
      users_scanner[users_scanner.size() / 2] ^= 0x5A;
      write_file(scanner, users_scanner);
      break;
    case ScannerCase::kUpgradeWithoutScanner:
      ASSERT_EQ(install(downloaded_setup(scratch.path() / L"Plain", false), arguments), DWORD{0});
      break;
  }

  ASSERT_TRUE(uninstall(folder / L"Uninstall.exe"));
  if (c.removed) {
    wait_until([&] { return !fs::exists(folder); });
    EXPECT_EQ(files_in(folder), std::set<std::wstring>{});
    EXPECT_FALSE(fs::exists(folder));
  } else {
    EXPECT_EQ(files_in(folder), std::set<std::wstring>{L"Tolvek_scanner.exe"});
    EXPECT_TRUE(read_file(scanner) == users_scanner) << "the user's scanner was changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Setup, UninstallScanner,
    ::testing::Values(ScannerCase{"UsersOwnPutIntoTheFolder", false, ScannerCase::kUserPutsOwn,
                                  false},
                      ScannerCase{"SetupsReplacedByTheUsersOwn", true,
                                  ScannerCase::kUserReplacesWithSameSize, false},
                      ScannerCase{"SetupsUnchangedThroughAnUpgradeWithoutOne", true,
                                  ScannerCase::kUpgradeWithoutScanner, true}),
    [](const ::testing::TestParamInfo<ScannerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvek::testing
