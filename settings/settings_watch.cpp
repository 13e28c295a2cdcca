#include <string>

#include "platform/path_text.hpp"
#include "selection/ini_text.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {

platform::FileStamp settingsStamp;

namespace {

// A few short lines are all the file needs; anything this big is not ours.
constexpr std::size_t kMaxSettingsFileSize = 1024 * 1024;

std::vector<std::string> problem_lines(const std::vector<SettingsProblem>& problems) {
  const std::string file = platform::path_text(settingsPath);
  std::vector<std::string> lines;
  lines.reserve(problems.size());
  for (const auto& p : problems) {
    const std::string where = p.line > 0 ? " line " + std::to_string(p.line) : std::string();
    lines.push_back(file + where + ": " + p.text);
  }
  return lines;
}

// Reads the file that `stamp` describes into the value in force.
std::vector<std::string> read_settings_file(const platform::FileStamp& stamp) {
  if (!stamp.exists) {
    settings.store(Settings{});
    return {};
  }
  std::string problem;
  const auto text =
      read_ini_text(settingsPath, kMaxSettingsFileSize, &problem, IniEncoding::utf8_or_system);
  if (!text) {
    settings.store(Settings{});
    return problem_lines({{0, problem + "; every setting is at its default"}});
  }
  SettingsRead read = read_settings_text(*text);
  settings.store(std::move(read.settings));
  return problem_lines(read.problems);
}

}  // namespace

// The stamp is taken first: a change made while the file is read then shows
// in the next look, and is read again.
std::vector<std::string> read_settings_file() {
  settingsStamp = platform::file_stamp(settingsPath);
  return read_settings_file(settingsStamp);
}

std::optional<std::vector<std::string>> reread_settings_file() {
  const platform::FileStamp stamp = platform::file_stamp(settingsPath);
  if (stamp == settingsStamp) return std::nullopt;
  settingsStamp = stamp;
  return read_settings_file(stamp);
}

}  // namespace tolvek
