// Which copy of the program takes the installed program's AppUserModelID,
// with the current user's registry key redirected to a scratch key.
#include "platform/windows/app_identity.hpp"

#include <gtest/gtest.h>
#include <shobjidl.h>

#include <cwctype>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "test_support.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;

// HKEY_CURRENT_USER means a fresh scratch key while this lives.
class ScratchUserKey {
 public:
  // The process id in the path keeps test programs running at once apart. A key left behind under
  // the same id is deleted first. Both that and the creation must come before the redirection,
  // while HKEY_CURRENT_USER still means the user's real key.
  ScratchUserKey() {
    path_ = L"Software\\Tolvek tests\\identity-" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr) == ERROR_SUCCESS) {
      redirected_ = RegOverridePredefKey(HKEY_CURRENT_USER, key_) == ERROR_SUCCESS;
    }
  }
  // The redirection has to end first: until then path_ would be looked up inside the scratch key
  // itself, and the real one would stay behind.
  ~ScratchUserKey() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  ScratchUserKey(const ScratchUserKey&) = delete;
  ScratchUserKey& operator=(const ScratchUserKey&) = delete;

  // Tests must assert this before they write anything, or the values would go into the user's own
  // registry.
  bool redirected() const { return redirected_; }
  // With no subkey named, this deletes everything below key_ but keeps the key, so the redirection
  // goes on working.
  void clear() const { RegDeleteTreeW(key_, nullptr); }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
  bool redirected_ = false;
};

// Creates the key if need be. The size is in bytes and counts the terminating null: 11 characters
// make 24 bytes. A failed assertion here marks the test as failed but returns only from this
// function.
void set_text(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// What the setup would have recorded; std::nullopt leaves a value out.
void register_setup(std::optional<std::wstring> display_name,
                    std::optional<std::wstring> install_location) {
  if (display_name) set_text(platform::kAppUserModelIdKey, L"DisplayName", *display_name);
  if (install_location) {
    set_text(platform::kSetupUninstallKey, L"InstallLocation", *install_location);
  }
}

std::wstring upper(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
  return text;
}

TEST(AppIdentity, OnlyTheCopyInTheSetupsRegisteredFolderIsTheInstalledOne) {
  const ScratchFolder scratch(L"identity");
  const fs::path installed = scratch.path() / L"Tolvek Tray";
  const fs::path portable = scratch.path() / L"portable";
  // Both folders get a program file, so the cases differ only in what is registered and which copy
  // asks, not in whether the file exists.
  for (const fs::path& folder : {installed, portable}) {
    fs::create_directories(folder);
    std::ofstream(folder / L"Tolvek_tray.exe") << "stand-in";
  }
  const ScratchUserKey user;
  ASSERT_TRUE(user.redirected());

  struct Case {
    const char* what;
    std::optional<std::wstring> display_name;
    std::optional<std::wstring> install_location;
    fs::path program;
    bool installed;
  };
  // The answer is true only when the id is registered and the registered folder is the program's
  // own; each of the other rows breaks one of these.
  const Case cases[] = {
      {"nothing registered", std::nullopt, std::nullopt, installed, false},
      {"id without a setup", L"Tolvek Tray", std::nullopt, installed, false},
      {"an earlier setup, id not registered", std::nullopt, installed.native(), installed, false},
      {"empty install folder", L"Tolvek Tray", L"", installed, false},
      {"a portable copy beside the installed one", L"Tolvek Tray", installed.native(), portable,
       false},
      {"the installed copy", L"Tolvek Tray", installed.native(), installed, true},
      // Windows paths differ by case and a trailing separator only in spelling.
      {"the installed copy, spelt otherwise", L"Tolvek Tray", upper(installed.native()) + L"\\",
       installed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a value that a case leaves out would still be there from the case before.
    user.clear();
    register_setup(c.display_name, c.install_location);
    EXPECT_EQ(platform::is_installed_copy(c.program / L"Tolvek_tray.exe"), c.installed);
  }
}

// The process's own id, where the system keeps it; std::nullopt where it
// doesn't (Wine answers E_NOTIMPL).
std::optional<std::wstring> process_id(HRESULT* result) {
  // Stays null if the call fails, and CoTaskMemFree accepts null, so one path serves both
  // outcomes. The text is copied before the system's buffer is freed.
  PWSTR id = nullptr;
  *result = GetCurrentProcessExplicitAppUserModelID(&id);
  std::optional<std::wstring> text;
  if (SUCCEEDED(*result) && id != nullptr) text = id;
  CoTaskMemFree(id);
  return text;
}

TEST(AppIdentity, ThePortableCopyKeepsItsDerivedIdAndTheInstalledOneTakesTheProgramsId) {
  const ScratchUserKey user;
  ASSERT_TRUE(user.redirected());
  HRESULT before = S_OK;
  // Read before any claim, as the value to compare with. Where the system reports no id this is
  // std::nullopt, and so is the later reading.
  const auto derived = process_id(&before);

  // A portable copy: this test program, with the setup's folder elsewhere.
  register_setup(L"Tolvek Tray", (program_folder() / L"elsewhere").native());
  // The refused claim has to be tried first: a successful one sets the id for the whole process,
  // and there would be no derived id left to compare.
  EXPECT_FALSE(platform::claim_app_identity());
  HRESULT after = S_OK;
  EXPECT_EQ(process_id(&after), derived);

  // Installed: the setup's folder is this program's.
  user.clear();
  register_setup(L"Tolvek Tray", program_folder().native());
  EXPECT_TRUE(platform::claim_app_identity());
  const auto taken = process_id(&after);
  // Only the reading back is skipped here; the claim itself was checked above. Any other error
  // leaves taken empty and fails the comparison.
  if (after == E_NOTIMPL) {
    std::cout << "note: this system does not report the process's AppUserModelID\n";
  } else {
    EXPECT_EQ(taken, std::wstring(platform::kAppUserModelId));
  }
}

}  // namespace
}  // namespace tolvek::testing
