#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "monitor/Tolvek_tray.hpp"
#include "platform/system.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {

namespace {

std::string utf8(const std::filesystem::path& path) {
  const auto name = path.u8string();
  return std::string(name.begin(), name.end());
}

// Writes the template beside the file and renames it into place, so that a
// reader never sees half of it. An existing file is never replaced.
void create_from_template(const std::filesystem::path& path) {
  auto temporary = path;
  temporary += ".new";
  {
    // Text mode: the platform's own line ends, for the simplest editors.
    std::ofstream out(temporary, std::ios::trunc);
    out << settings_template();
    out.close();
    if (!out) throw std::runtime_error("cannot write " + utf8(temporary));
  }
  std::error_code error;
  if (!std::filesystem::exists(path, error)) std::filesystem::rename(temporary, path, error);
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  if (error) throw std::runtime_error("cannot create " + utf8(path) + ": " + error.message());
}

}  // namespace

int edit_settings_main() {
  std::filesystem::path path;
  try {
    path = std::filesystem::absolute(platform::home_directory() / kSettingsFileName);
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) create_from_template(path);
  } catch (const std::exception& e) {
    platform::show_message(std::string("Tolvek Tray: ") + e.what());
    return 1;
  }
  if (!platform::open_with_default_program(path)) {
    platform::show_message("Tolvek Tray: could not open an editor for the settings file; open " +
                           utf8(path) + " with any text editor.");
    return 1;
  }
  return 0;
}

}  // namespace tolvek
