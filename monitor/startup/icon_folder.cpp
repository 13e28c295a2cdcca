/*
 * Picks the icon folder from a list of candidates, words the message for when none fits, and loads
 * the images. The search doesn't store its result: iconDir has to be set from it before loading.
 */
#include "monitor/startup/icon_folder.hpp"

#include <system_error>

namespace tolvek {

std::filesystem::path iconDir;

std::optional<std::filesystem::path> find_icon_folder(
    const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code error;
    // With an error_code this doesn't throw: a folder that is missing or can't be read counts as a
    // miss and the next one is tried.
    if (std::filesystem::is_regular_file(folder / "grey.png", error)) return folder;
  }
  return std::nullopt;
}

std::string missing_icons_message(const std::vector<std::filesystem::path>& folders) {
  std::string where;
  // The first entry is worded as the working directory, so it has to lead the list: a, b gives
  // "the working directory (a) or in b".
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const auto name = folders[i].u8string();
    const std::string folder(name.begin(), name.end());
    where += i == 0 ? "the working directory (" + folder + ")" : " or in " + folder;
  }
  return "Tolvek Tray: cannot find its icons: no grey.png in " + where +
         "; start it from its menu entry, or from the folder that holds its icons";
}

IconImages load_icon_images() {
  IconImages images;
  images.grey = platform::load_image(iconDir / "grey.png");
  images.green = platform::load_image(iconDir / "green.png");
  images.greenyellow = platform::load_image(iconDir / "greenyellow.png");
  images.yellow = platform::load_image(iconDir / "yellow.png");
  images.orange = platform::load_image(iconDir / "orange.png");
  images.red = platform::load_image(iconDir / "red.png");
  return images;
}

}  // namespace tolvek
