#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/tray.hpp"

namespace tolvek {

// The user's home directory; set once at start-up.
extern std::filesystem::path homeDir;
// The home's hash: names what belongs to this home outside its files (the
// claim of one copy per home, the running copy's bus name, the icon's
// GUID). Set once at start-up, right after `homeDir`.
extern std::string homeHash;

// Start-up: prepares the data and favourite files, creates the icon and runs
// its event loop with `loop`. Returns the process exit status.
int tolvek_tray_main();

// `Tolvek_tray --edit-settings`: writes the settings template where there is
// no settings file yet, opens the file with the user's editor and returns the
// exit status, without any tray.
int edit_settings_main();

// What edit_settings_main does with the settings file at `path` (absolute),
// waiting for the opener's answer: std::nullopt once the editor opened, else
// the one line to tell the user.
std::optional<std::string> open_settings_file(const std::filesystem::path& path);

// The monitor routine: launches the scanner, reloads the device table and
// applies the CO2 indication every cycle until the icon is hidden.
void loop(platform::Icon& icon);

// Quit: hides the icon (the monitor's signal to end) and stops the event loop.
// Inline, so that the menu's Quit item can call it without linking the
// monitor.
inline void exit_tray(platform::Icon& icon) {
  icon.set_visible(false);
  icon.stop();
}

}  // namespace tolvek
