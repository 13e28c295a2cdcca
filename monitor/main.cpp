#include "monitor/Tolvek_tray.hpp"
#include "platform/system.hpp"

int main() {
  // Before any thread starts: changing the environment is not thread-safe.
  tolvek::platform::set_up_environment();
  return tolvek::tolvek_tray_main();
}
