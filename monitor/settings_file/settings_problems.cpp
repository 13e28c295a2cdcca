#include "monitor/settings_file/settings_problems.hpp"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "devicedata/whole_value.hpp"
#include "monitor/base/background_work.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/settings_file/edit_settings.hpp"
#include "monitor/startup/demo.hpp"
#include "platform/path_text.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {

namespace {

// Lines written for one version of the file, so that a file of nothing but
// mistakes can't flood the terminal or the journal.
constexpr std::size_t kMaxProblemLines = 20;
// The settings' one notice: the file's problems, or that it could not be
// opened.
constexpr const char* kNotice = "settings";
constexpr const char* kNoticeTitle = "Tolvek Tray settings";

// What the desktop is told of the file in force.
struct Problems {
  std::string first;  // the first problem's line
  std::size_t count = 0;
};
// Written by the monitor thread, read by the menu builder.
WholeValue<Problems> problems;

void take(SettingsNotice& told, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size() && i < kMaxProblemLines; ++i) {
    report_error(lines[i].c_str());
  }
  if (lines.size() > kMaxProblemLines) {
    report_error((platform::path_text(settingsPath) + ": " +
                  std::to_string(lines.size() - kMaxProblemLines) + " more lines are not applied")
                     .c_str());
  }
  problems.store(lines.empty() ? Problems{} : Problems{lines.front(), lines.size()});
  told.untold = true;
}

std::string sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// Opens the file as `Tolvek_tray --edit-settings` does; in the background,
// because the opener is waited for.
void open_settings(platform::Icon& icon) {
  run_in_background("settings", [&icon] {
    std::error_code error;
    auto path = std::filesystem::absolute(settingsPath, error);
    if (error) path = settingsPath;
    if (auto problem = open_settings_file(path)) {
      icon.show_notice(kNotice, sentence(*problem), notification_title(kNoticeTitle));
    }
  });
}

}  // namespace

void load_settings(SettingsNotice& told) {
  take(told, read_settings_file());
  // The menu is first built with what this read found.
  told.item_listed = problems.load()->count > 0;
}

void refresh_settings(SettingsNotice& told) {
  if (auto lines = reread_settings_file()) take(told, *lines);
}

void tell_settings_problem(SettingsNotice& told, const std::string& line) {
  report_error(line.c_str());
  Problems now = *problems.load();
  if (now.count == 0) now.first = line;
  ++now.count;
  problems.store(std::move(now));
  told.untold = true;
}

void show_settings_problems(SettingsNotice& told, platform::Icon& icon) {
  if (!told.untold) return;
  told.untold = false;
  const auto now = problems.load();
  if (now->count > 0) {
    std::string message = now->first;
    if (now->count > 1) message += " (and " + std::to_string(now->count - 1) + " more)";
    icon.show_notice(kNotice, std::move(message), notification_title(kNoticeTitle));
    told.notice_shown = true;
  } else if (told.notice_shown) {
    icon.withdraw_notice(kNotice);
    told.notice_shown = false;
  }
  if ((now->count > 0) != told.item_listed) {
    told.item_listed = now->count > 0;
    icon.rebuild_menu();
  }
}

std::optional<platform::MenuItem> settings_problems_item() {
  if (problems.load()->count == 0) return std::nullopt;
  platform::MenuItem item;
  item.label = "Settings have problems (open)";
  item.action = [](platform::Icon& icon, const platform::MenuItem&) { open_settings(icon); };
  return item;
}

void reset_settings_problems(SettingsNotice& told) {
  problems.store(Problems{});
  told = SettingsNotice{};
}

}  // namespace tolvek
