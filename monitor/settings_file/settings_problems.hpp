#pragma once

#include <optional>
#include <string>

#include "platform/tray.hpp"

namespace tolvek {

// What the desktop was told of the settings file's problems, as the monitor
// thread keeps it.
struct SettingsNotice {
  bool untold = false;        // the file was read since the desktop was last told
  bool notice_shown = false;  // a notice of problems was raised and not withdrawn
  bool item_listed = false;   // the menu as last built has the item
};

// The settings file, read at start-up (load_settings) and after each cycle's
// sleep (refresh_settings, when it changed). Each read's problems go to
// standard error, at most 20 lines of them.
void load_settings(SettingsNotice& told);
void refresh_settings(SettingsNotice& told);
// A problem that applying the file in force met (an option that can't work
// on this computer): said on standard error, and told to the desktop with
// the file's own problems until the file is read again.
void tell_settings_problem(SettingsNotice& told, const std::string& line);
// After refresh_settings: the problems of a file just read reach the desktop
// too, as one notice (the first problem, "(and N more)") that is withdrawn
// once the file is fixed, and as the menu item of settings_problems_item().
void show_settings_problems(SettingsNotice& told, platform::Icon& icon);
// "Settings have problems (open)" while the file in force has problems: opens
// it in the background as `Tolvek_tray --edit-settings` does, and raises a
// notice naming the file when no editor opens.
std::optional<platform::MenuItem> settings_problems_item();
// No problems known, nothing told (tests).
void reset_settings_problems(SettingsNotice& told);

}  // namespace tolvek
