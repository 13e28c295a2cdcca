#include <string_view>
#include <vector>

#include "monitor/Tolvek_tray.hpp"
#include "monitor/settings_file/edit_settings.hpp"
#include "monitor/startup/command_line.hpp"
#include "monitor/startup/demo.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto arguments = tolvek::read_arguments(args);
  // These leave any running copy and every file alone.
  switch (arguments.command) {
    case tolvek::Arguments::Command::help:
      return tolvek::show_help();
    case tolvek::Arguments::Command::version:
      return tolvek::show_version();
    case tolvek::Arguments::Command::edit_settings:
      return tolvek::edit_settings_main();
    case tolvek::Arguments::Command::run:
      break;
  }
  tolvek::demo = arguments.demo;
  // Before any thread starts: changing the environment is not thread-safe.
  tolvek::platform::set_up_environment();
  return tolvek::tolvek_tray_main();
}
