#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvek {

// `Tolvek_tray --edit-settings`: writes the settings template where there is
// no settings file yet, opens the file with the user's editor and returns the
// exit status, without any tray.
int edit_settings_main();

// What edit_settings_main does with the settings file at `path` (absolute),
// waiting for the opener's answer: std::nullopt once the editor opened, else
// the one line to tell the user.
std::optional<std::string> open_settings_file(const std::filesystem::path& path);

}  // namespace tolvek
