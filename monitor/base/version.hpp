/*
 * Gives the program's name and version as one shared constant.
 */
#pragma once

namespace tolvek {

inline constexpr const char* VERSION_STRING = "Tolvek Tray V1.5";

}  // namespace tolvek
