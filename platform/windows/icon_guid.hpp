#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace tolvek::platform {

// The GUID the shell knows an icon by: a name-based UUID (version 5, SHA-1)
// in a namespace of the program's own, made from the program's path
// (folded_program_path), the home's hash and `key` (empty for the program's
// one icon). The same on every run for the same three; every location and
// every home has its own, so a moved copy never meets a GUID the shell
// holds for another path. Nothing when the system can't hash.
std::optional<GUID> icon_guid(std::wstring_view program_path, std::string_view home_hash,
                              std::string_view key);

}  // namespace tolvek::platform
