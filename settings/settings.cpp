#include "settings/settings.hpp"

namespace tolvek {

WholeValue<Settings> settings;
std::filesystem::path settingsPath;

}  // namespace tolvek
