#include <system_error>

#include "monitor/monitor_cycle.hpp"

namespace tolvek {

std::filesystem::path iconDir;

std::optional<std::filesystem::path> find_icon_folder(
    const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / "grey.png", error)) return folder;
  }
  return std::nullopt;
}

std::string missing_icons_message(const std::vector<std::filesystem::path>& folders) {
  std::string where;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto name = folders[i].u8string();
    const std::string folder(name.begin(), name.end());
    where += i == 0 ? "the working directory (" + folder + ")" : " or in " + folder;
  }
  return "Tolvek Tray: cannot find its icons: no grey.png in " + where +
         "; start it from its menu entry, or from the folder that holds its icons";
}

}  // namespace tolvek
