#pragma once

#include <windows.h>

#include <string>

namespace tolvek::platform {

// The system's description of an error code, with the code itself, for
// messages that name what went wrong.
std::string hresult_text(HRESULT result);
std::string last_error_text();

}  // namespace tolvek::platform
