#pragma once

#include <string>
#include <string_view>

namespace tolvek {

// Set by --demo, which the demo's launcher passes: the readings come from a
// stand-in scanner, and the program says so wherever it shows its name, so
// that a simulated alert beside the real icon is never taken for real.
// Set before any thread starts.
extern bool demo;

// The icon's name: its title and its tooltip's title.
std::string program_name();
// The first line of the menu.
std::string version_line();
// The title a notification goes out with.
std::string notification_title(std::string_view title);

}  // namespace tolvek
