/*
 * Reports failures on standard error, flushing after each line.
 */
#include "monitor/base/report_error.hpp"

#include <iostream>

namespace tolvek {

void report_error(const char* what) {
  std::cerr << "Tolvek Tray: " << what << std::endl;
}

}  // namespace tolvek
