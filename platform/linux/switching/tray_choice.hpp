#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/linux/files/files.hpp"

namespace tolvek::platform {

enum class TrayBackend { status_notifier, xembed };

// What is known about an XEmbed system tray at one moment.
enum class XTray { no_display, no_tray, present };

struct TrayProbes {
  // A StatusNotifierWatcher owns its name on the session bus now.
  std::function<bool()> watcher;
  std::function<XTray()> x_tray;
  // Waits for `limit` (forever: std::nullopt), returning early when the
  // watcher comes or goes. False: time to stop.
  std::function<bool(std::optional<std::chrono::milliseconds>)> wait;
};

// Panels often start after the autostart entries, and a panel may offer
// both trays: a watcher that appears within this time wins over an X tray.
// The same time is given to a watcher that goes away (a panel restarting).
inline constexpr std::chrono::milliseconds kWatcherGrace{2000};
inline constexpr std::chrono::milliseconds kGracePoll{100};
// With no watcher and no usable X tray, how often an X tray is looked for.
inline constexpr std::chrono::milliseconds kTrayPoll{1000};

// The tray to start in: a watcher at once or within the grace time, else an
// X tray. With neither, writes one line to `err` saying what is missing and
// starts as a StatusNotifierItem, which a watcher picks up when it comes.
TrayBackend choose_tray(const TrayProbes& probes, std::ostream& err);

// Keeps the icon where the rule puts it, starting from `current`: the
// StatusNotifierItem whenever a watcher exists, XEmbed only when none does
// and an X tray does. `move` moves the icon; false means it cannot go there
// (the XEmbed module does not load), which is not tried again. Returns once
// the icon is (or has been moved to) the item and a watcher is there: the
// item's own connection then watches the watcher and calls for following
// again when it goes. Returns as well once probes.wait says to stop.
void follow_trays(TrayBackend current, const TrayProbes& probes,
                  const std::function<bool(TrayBackend)>& move);

// The line written when there is no tray at all.
std::string no_tray_message(XTray x_tray);

// The line written when the X tray is there but the module cannot be loaded.
std::string no_module_message(const ModuleProblem& problem);

}  // namespace tolvek::platform
