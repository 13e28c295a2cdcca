/*
 * Decides whether the icon belongs to a StatusNotifierWatcher's tray or an XEmbed one, at start
 * and later, seeing the bus and the X display only through the probes passed in. The starting
 * choice and the follower share one grace period, so a late watcher beats an X tray in both. The
 * follower then alternates between probing, moving and waiting; a false wait ends it at every
 * stage.
 */
#include "platform/linux/switching/tray_choice.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kNoTrayStart =
    "Tolvek Tray: no system tray to show the icon in: no StatusNotifierWatcher on the session "
    "bus, and ";

// Waits up to the grace time for a watcher. False: time to stop.
bool grace_for_watcher(const TrayProbes& probes) {
  // Counts polls, not clock time: 2000 ms in steps of 100 ms gives at most 20 waits, and one that
  // returns early still counts as 100 ms.
  for (auto waited = std::chrono::milliseconds::zero(); waited < kWatcherGrace && !probes.watcher();
       waited += kGracePoll) {
    if (!probes.wait(kGracePoll)) return false;
  }
  // Also true when the grace ran out with no watcher, so callers probe again.
  return true;
}

}  // namespace

std::string no_tray_message(XTray x_tray) {
  const char* missing = x_tray == XTray::no_display
                            ? "no X display to look for an XEmbed system tray on"
                            : "no XEmbed system tray on the X display";
  return std::string(kNoTrayStart) + missing +
         ". Start a panel with a system tray (on GNOME: install and enable the AppIndicator "
         "extension); waiting for one to appear.";
}

std::string no_module_message(const ModuleProblem& problem) {
  const bool toolkit = problem.failure == ModuleFailure::toolkit_missing;
  // Any failure other than a missing toolkit gets the reinstall advice.
  return std::string(kNoTrayStart) + "the XEmbed system tray on the X display cannot be used: " +
         (toolkit ? "GTK 3 is not installed"
                  : "the program's XEmbed module is missing or damaged") +
         " (" + problem.detail + "). " +
         (toolkit ? "Install GTK 3 (on Debian and Ubuntu: the package libgtk-3-0)"
                  : "Reinstall Tolvek Tray") +
         "; waiting for a StatusNotifierWatcher meanwhile.";
}

TrayBackend choose_tray(const TrayProbes& probes, std::ostream& err) {
  // A stop during the grace also lands here, so the X display is not probed and nothing is
  // written.
  if (!grace_for_watcher(probes) || probes.watcher()) return TrayBackend::status_notifier;
  const XTray x_tray = probes.x_tray();
  if (x_tray == XTray::present) return TrayBackend::xembed;
  err << no_tray_message(x_tray) << std::endl;
  return TrayBackend::status_notifier;
}

void follow_trays(TrayBackend current, const TrayProbes& probes,
                  const std::function<bool(TrayBackend)>& move) {
  bool xembed_usable = true;
  while (true) {
    if (probes.watcher()) {
      // Already being the item counts as success without calling move; a refused move falls
      // through to the wait below.
      if (current == TrayBackend::status_notifier || move(TrayBackend::status_notifier)) return;
    } else if (current == TrayBackend::status_notifier && xembed_usable) {
      if (!grace_for_watcher(probes)) return;
      // Looked for until a watcher or an X tray comes.
      while (!probes.watcher()) {
        if (probes.x_tray() == XTray::present) {
          if (move(TrayBackend::xembed)) {
            current = TrayBackend::xembed;
          } else {
            // From now on the outer loop skips this branch and sleeps until the watcher changes.
            xembed_usable = false;
          }
          break;
        }
        if (!probes.wait(kTrayPoll)) return;
      }
      // Skips the unlimited wait, so a watcher that ended the search is acted on at once.
      continue;
    }
    // Docked in an X tray, GTK docks again by itself in the next X tray
    // that comes; otherwise only a change of watcher matters.
    if (!probes.wait(std::nullopt)) return;
  }
}

}  // namespace tolvek::platform
