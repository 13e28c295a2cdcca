#pragma once

#include <windows.h>

#include <filesystem>

namespace tolvek::platform {

// The installed program's AppUserModelID. Windows 10 and 11 show balloons
// as toasts headed by the sender's name: with this id and its registration
// (below) that is "Tolvek Tray" rather than the executable or a made-up id.
// The setup script spells the same id.
inline constexpr wchar_t kAppUserModelId[] = L"Tolvek.TolvekTray";

// Under the current user's key: the id's display name and icon, written by
// the setup and removed by its uninstaller.
inline constexpr wchar_t kAppUserModelIdKey[] =
    L"Software\\Classes\\AppUserModelId\\Tolvek.TolvekTray";
// The setup's uninstall entry, whose InstallLocation names the install folder.
inline constexpr wchar_t kSetupUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TolvekTray";

// Whether `program` is the copy the setup installed for this user: the id
// is registered and the setup's install folder is the folder of `program`.
// A portable copy, or one copied elsewhere, is not.
bool is_installed_copy(const std::filesystem::path& program);

// Called at start-up, before any window: the installed copy takes the id;
// any other keeps the one Windows derives for it and writes nothing.
// Returns whether the id was taken.
bool claim_app_identity();

}  // namespace tolvek::platform
