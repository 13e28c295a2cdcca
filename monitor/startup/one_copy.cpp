/*
 * Lets one copy run per home directory and tells the user where a running copy shows. The claim is
 * made on a hash of the home's identity, so homeDir has to be set first; a refused claim is
 * reported on standard error and as false. The notice for another start takes its text from the
 * same place-by-place wording that callers can ask for directly.
 */
#include "monitor/startup/one_copy.hpp"

#include <iostream>

#include "devicedata/byte_digest.hpp"
#include "monitor/base/home.hpp"
#include "monitor/startup/demo.hpp"
#include "platform/home_claim.hpp"

namespace tolvek {

namespace {

// Hex digits of the hash: a name part short enough for any bus name or
// mutex name, far too long for two homes to meet.
constexpr std::size_t kHashDigits = 32;

}  // namespace

bool claim_this_home() {
  // Stored before the claim is tried, so homeHash is set even when the claim is refused.
  homeHash = hex_digest(platform::home_identity(homeDir), kHashDigits);
  if (platform::claim_home(homeHash)) return true;
  std::cerr << kAlreadyRunningLine << std::endl;
  return false;
}

std::string already_running_message(platform::IconPlace place, int icons) {
  const bool several = icons > 1;
  switch (place) {
    case platform::IconPlace::notification_area:
      return several ? "Its icons are in the notification area. If you don't see them, they may "
                       "be among the hidden icons: the taskbar settings let you keep them in view."
                     : "Its icon is in the notification area. If you don't see it, it may be "
                       "among the hidden icons: the taskbar settings let you keep it in view.";
    case platform::IconPlace::panel_tray:
      return several ? "Its icons are in the panel's tray." : "Its icon is in the panel's tray.";
    case platform::IconPlace::no_tray:
      // Leaves for the text after the switch, which also gives a value outside the enum an answer.
      break;
  }
  return std::string("No system tray is showing its ") + (several ? "icons" : "icon") +
         ". Start a panel with a system tray (on GNOME: install and enable the AppIndicator "
         "extension).";
}

void another_start(platform::Icon& icon, platform::IconPlace place) {
  icon.show_notice("already-running", already_running_message(place, 1),
                   notification_title(kAlreadyRunningTitle));
}

}  // namespace tolvek
