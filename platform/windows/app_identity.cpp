#include "platform/windows/app_identity.hpp"

#include <shobjidl.h>

#include <optional>
#include <string>

#include "platform/windows/final_path.hpp"

namespace tolvek::platform {

namespace {

std::optional<std::wstring> user_text(const wchar_t* key, const wchar_t* name) {
  // Longer than any path the setup writes: then it isn't the setup's.
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

}  // namespace

// The setup's own record decides, so the setup passes nothing and leaves no
// marker that a copied folder would carry along; its uninstaller removes
// both keys, after which a leftover copy takes no id.
bool is_installed_copy(const std::filesystem::path& program) {
  if (!user_text(kAppUserModelIdKey, L"DisplayName")) return false;
  const auto folder = user_text(kSetupUninstallKey, L"InstallLocation");
  if (!folder || folder->empty()) return false;
  return folded_final_path(std::filesystem::path(*folder) / program.filename()) ==
         folded_final_path(program);
}

bool claim_app_identity() {
  const std::wstring program = folded_program_path();
  if (program.empty() || !is_installed_copy(program)) return false;
  return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(kAppUserModelId));
}

}  // namespace tolvek::platform
