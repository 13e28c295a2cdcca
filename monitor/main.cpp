#include "monitor/Tolvek_tray.hpp"

int main() {
  return tolvek::tolvek_tray_main();
}
