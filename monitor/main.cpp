#include <string_view>

#include "monitor/Tolvek_tray.hpp"
#include "platform/system.hpp"

int main(int argc, char** argv) {
  // The one argument the program knows; it leaves any running copy alone.
  // Every other argument is ignored.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--edit-settings") return tolvek::edit_settings_main();
  }
  // Before any thread starts: changing the environment is not thread-safe.
  tolvek::platform::set_up_environment();
  return tolvek::tolvek_tray_main();
}
