/*
 * Reduces the program's arguments to one command and a demo flag, and answers the two commands
 * that only show a text. Reading has no side effects; showing goes through the platform layer and
 * returns the exit status.
 */
#include "monitor/startup/command_line.hpp"

#include <string>

#include "monitor/base/version.hpp"
#include "platform/system.hpp"

namespace tolvek {

Arguments read_arguments(std::span<const std::string_view> args) {
  Arguments arguments;
  bool help = false, version = false, edit = false;
  // Flags only ever turn on, so order and repeats don't matter: `--version -h` sets two of them
  // and the chain below picks help. Matching is exact, so `--Help` sets none.
  for (const auto arg : args) {
    help = help || arg == "--help" || arg == "-h";
    version = version || arg == "--version";
    edit = edit || arg == "--edit-settings";
    // Kept outside the command, so `--demo --version` yields both.
    arguments.demo = arguments.demo || arg == "--demo";
  }
  using Command = Arguments::Command;
  // With none of the three set, as for empty `args`, the last branch gives run.
  arguments.command = help      ? Command::help
                      : version ? Command::version
                      : edit    ? Command::edit_settings
                                : Command::run;
  return arguments;
}

int show_help() {
  // Intervals and file names are literals here, so a change to them elsewhere has to be repeated
  // in this text.
  platform::show_information(
      std::string(VERSION_STRING) +
      ": the CO2 level of a Tolvek sensor in the notification area.\n"
      "\n"
      "It starts the scanner, Tolvek_scanner.exe, every 150 seconds and reads what it\n"
      "writes every 5 seconds: the icon takes the colour of the chosen sensor's CO2\n"
      "level, a notification says when the level rises, and the menu lists every\n"
      "sensor found.\n"
      "\n"
      "Files in your home directory:\n"
      "  Tolvek_data.dat      the scanner's readings; emptied when Tolvek Tray starts\n"
      "  Tolvek_config.ini    the sensor you chose in the menu\n"
      "  Tolvek_settings.ini  optional settings; --edit-settings makes and opens it\n"
      "  Tolvek_history.csv   the readings log, kept with the setting log = on\n"
      "\n"
      "Usage: Tolvek_tray [--edit-settings | --help | --version]\n"
      "  --edit-settings  create the settings file if there is none and open it\n"
      "                   in your editor\n"
      "  --help, -h       show this text\n"
      "  --version        show the version\n"
      "\n" +
      platform::where_to_read_more() + "\n");
  return 0;
}

int show_version() {
  platform::show_information(std::string(VERSION_STRING) + "\n");
  return 0;
}

}  // namespace tolvek
