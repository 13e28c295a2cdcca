#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// One thing in the settings file that is not applied.
struct SettingsProblem {
  std::size_t line = 0;  // 1-based; 0 when it concerns the whole file
  std::string text;      // what is wrong and what is allowed
};

struct SettingsRead {
  Settings settings;
  std::vector<SettingsProblem> problems;
};

// The settings that `text` gives: every key that can't be read keeps its
// default, and a text unreadable as a whole gives all defaults.
SettingsRead read_settings_text(std::string_view text);

// The settings file as the monitor last looked at it: at first no file, as
// the default settings in force say. Written at start-up and then by the
// monitor thread only.
extern platform::FileStamp settingsStamp;

// Reads `settingsPath` into `settings` (defaults when there is no file) and
// gives its problems, each as one line naming the file and, where it
// concerns one line, that line: "<path> line 4: icon = digits: use gauge or
// number".
std::vector<std::string> read_settings_file();

// Reads the file again, as read_settings_file() does, when it was created,
// deleted, written or replaced since the last look, at the cost of one stat;
// std::nullopt when it was not.
std::optional<std::vector<std::string>> reread_settings_file();

// The file's content as `Tolvek_tray --edit-settings` first writes it: every
// key commented out, with its default and what it does.
std::string settings_template();

}  // namespace tolvek
