#pragma once

namespace tolvek {

// Writes "Tolvek Tray: <what>" as one line to standard error.
void report_error(const char* what);

}  // namespace tolvek
