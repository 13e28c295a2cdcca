#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "monitor/settings_file/edit_settings.hpp"
#include "platform/new_file.hpp"
#include "platform/path_text.hpp"
#include "platform/system.hpp"
#include "settings/settings_file.hpp"

namespace tolvek {

namespace {

// Written whole and then put in place, so that a reader never sees half of
// it. An existing file is never replaced.
void create_from_template(const std::filesystem::path& path) {
  // Text: the platform's own line ends, for the simplest editors.
  platform::NewFile file(path, platform::NewFile::Content::text);
  std::error_code error = file.error();
  if (file.stream()) {
    const std::string text = settings_template();
    std::fwrite(text.data(), 1, text.size(), file.stream());
    error = file.create();
    // Made meanwhile by someone else: that one is opened.
    if (error == std::errc::file_exists) return;
  }
  if (error)
    throw std::runtime_error("cannot create " + platform::path_text(path) + ": " + error.message());
}

}  // namespace

std::optional<std::string> open_settings_file(const std::filesystem::path& path) {
  try {
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) create_from_template(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  if (!platform::open_with_default_program(path)) {
    return "could not open an editor for the settings file; open " + platform::path_text(path) +
           " with any text editor.";
  }
  return std::nullopt;
}

int edit_settings_main() {
  std::optional<std::string> problem;
  try {
    problem = open_settings_file(
        std::filesystem::absolute(platform::home_directory() / kSettingsFileName));
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (problem) {
    platform::show_message("Tolvek Tray: " + *problem);
    return 1;
  }
  return 0;
}

}  // namespace tolvek
