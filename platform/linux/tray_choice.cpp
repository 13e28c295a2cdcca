/*
 * Decides which tray to dock in by polling the caller's probes, on the caller's thread and with
 * the caller's pause, until one of them finds a tray. The message for the case of no tray is put
 * together here too.
 */
#include "platform/linux/tray_choice.hpp"

namespace tolvek::platform {

std::string no_tray_message(XTray x_tray, const std::string& module_problem) {
  std::string missing;
  switch (x_tray) {
    case XTray::no_module:
      missing = "the XEmbed tray module cannot be loaded";
      if (!module_problem.empty()) missing += " (" + module_problem + ")";
      break;
    case XTray::no_display:
      missing = "no X display to look for an XEmbed system tray on";
      break;
    // choose_tray() returns before it would ask for a message with `present`.
    case XTray::no_tray:
    case XTray::present:
      missing = "no XEmbed system tray on the X display";
      break;
  }
  return "Tolvek Tray: no system tray to show the icon in: no StatusNotifierWatcher on the "
         "session bus, and " +
         missing +
         ". Start a panel with a system tray (on GNOME: install and enable the AppIndicator "
         "extension); waiting for one to appear.";
}

TrayBackend choose_tray(const TrayProbes& probes, std::ostream& err) {
  // Time is counted in pauses, not read from a clock: with 2000 ms and 100 ms the watcher is
  // probed 21 times, with 20 pauses between.
  for (auto waited = std::chrono::milliseconds::zero();; waited += kGracePoll) {
    if (probes.watcher()) return TrayBackend::status_notifier;
    if (waited >= kWatcherGrace) break;
    probes.pause(kGracePoll);
  }
  XTray x_tray = probes.x_tray();
  if (x_tray == XTray::present) return TrayBackend::xembed;

  // Written once, before the endless wait, and flushed so that it can be read during it.
  err << no_tray_message(x_tray, probes.module_problem ? probes.module_problem() : "") << std::endl;
  while (true) {
    probes.pause(kTrayPoll);
    if (probes.watcher()) return TrayBackend::status_notifier;
    // A module that cannot be loaded will not load later either.
    if (x_tray != XTray::no_module) x_tray = probes.x_tray();
    if (x_tray == XTray::present) return TrayBackend::xembed;
  }
}

}  // namespace tolvek::platform
