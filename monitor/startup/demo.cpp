/*
 * Words the program's name, version line and notification titles by one flag, read at each call,
 * so a text built earlier keeps its wording.
 */
#include "monitor/startup/demo.hpp"

#include "monitor/base/version.hpp"

namespace tolvek {

bool demo = false;

std::string program_name() {
  return demo ? "Tolvek Tray demo" : "Tolvek Tray";
}

std::string version_line() {
  return demo ? std::string(VERSION_STRING) + " (demo, simulated sensors)" : VERSION_STRING;
}

std::string notification_title(std::string_view title) {
  return (demo ? "Demo: " : "") + std::string(title);
}

}  // namespace tolvek
