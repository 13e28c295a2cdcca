#include <string>

#include "monitor/monitor_cycle.hpp"
#include "selection/ini_text.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {

platform::FileStamp settingsStamp;

namespace {

// A few short lines are all the file needs; anything this big is not ours.
constexpr std::size_t kMaxSettingsFileSize = 1024 * 1024;
// Lines written for one version of the file, so that a file of nothing but
// mistakes can't flood the terminal or the journal.
constexpr std::size_t kMaxProblemLines = 20;

std::string utf8_path(const std::filesystem::path& path) {
  const auto name = path.u8string();
  return std::string(name.begin(), name.end());
}

void report(const std::vector<SettingsProblem>& problems) {
  const std::string file = utf8_path(settingsPath);
  for (std::size_t i = 0; i < problems.size() && i < kMaxProblemLines; ++i) {
    const auto& p = problems[i];
    const std::string where = p.line > 0 ? " line " + std::to_string(p.line) : std::string();
    report_error((file + where + ": " + p.text).c_str());
  }
  if (problems.size() > kMaxProblemLines) {
    report_error((file + ": " + std::to_string(problems.size() - kMaxProblemLines) +
                  " more lines are not applied")
                     .c_str());
  }
}

// Reads the file that `stamp` describes into the value in force.
void read_settings_file(const platform::FileStamp& stamp) {
  if (!stamp.exists) {
    settings.store(Settings{});
    return;
  }
  std::string problem;
  const auto text = read_ini_text(settingsPath, kMaxSettingsFileSize, &problem);
  if (!text) {
    settings.store(Settings{});
    report({{0, problem + "; every setting is at its default"}});
    return;
  }
  SettingsRead read = read_settings_text(*text);
  settings.store(std::move(read.settings));
  report(read.problems);
}

}  // namespace

// The stamp is taken first: a change made while the file is read then shows
// in the next look, and is read again.
void load_settings() {
  settingsStamp = platform::file_stamp(settingsPath);
  read_settings_file(settingsStamp);
}

void refresh_settings() {
  const platform::FileStamp stamp = platform::file_stamp(settingsPath);
  if (stamp == settingsStamp) return;
  settingsStamp = stamp;
  read_settings_file(stamp);
}

}  // namespace tolvek
