#pragma once

#include <string>

#include "platform/tray.hpp"

namespace tolvek {

inline constexpr const char* kAlreadyRunningTitle = "Tolvek Tray is already running";
inline constexpr const char* kAlreadyRunningLine =
    "Tolvek Tray is already running for this home directory.";

// Sets `homeHash` from `homeDir` and claims the home for this process.
// False when another copy runs for it: that copy has been asked to say so,
// and one line on standard error says it here.
bool claim_this_home();

// The notice's message: where the user finds the running copy's `icons`.
std::string already_running_message(platform::IconPlace place, int icons);

// Another start for this home asked the running copy to say that it runs.
// Handed to the icon; runs on the event thread and only posts the notice.
void another_start(platform::Icon& icon, platform::IconPlace place);

}  // namespace tolvek
