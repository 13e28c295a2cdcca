/*
 * Holds the shared settings and looks up a sensor's name, returned as a view into the caller's
 * settings.
 */
#include "settings/settings.hpp"

namespace tolvek {

WholeValue<Settings> settings;
std::filesystem::path settingsPath;

std::string_view sensor_name(const Settings& settings, std::string_view key) {
  for (const auto& section : settings.sensors) {
    if (section.key == key) return section.name;
  }
  return {};
}

}  // namespace tolvek
