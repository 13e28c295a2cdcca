#pragma once

#include <span>
#include <string_view>

namespace tolvek {

// What the command line asks for. Only these arguments mean anything; every
// other one is ignored.
struct Arguments {
  enum class Command { run, edit_settings, help, version };
  Command command = Command::run;
  bool demo = false;  // --demo
};

// --help (or -h) wins over --version, which wins over --edit-settings.
Arguments read_arguments(std::span<const std::string_view> args);

// `Tolvek_tray --help` and `--version`: the text, where the user looks (the
// terminal, or a message box on Windows), and exit status 0. Neither touches
// a file or a running copy.
int show_help();
int show_version();

}  // namespace tolvek
