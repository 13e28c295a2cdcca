#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace tolvek::platform {

enum class TrayBackend { status_notifier, xembed };

// What is known about an XEmbed system tray at one moment.
enum class XTray { no_module, no_display, no_tray, present };

struct TrayProbes {
  // A StatusNotifierWatcher owns its name on the session bus now.
  std::function<bool()> watcher;
  std::function<XTray()> x_tray;
  std::function<void(std::chrono::milliseconds)> pause;
  // Why the XEmbed module could not be loaded, for the message.
  std::function<std::string()> module_problem;
};

// Panels often start after the autostart entries, and a panel may offer
// both trays: a watcher that appears within this time wins over an X tray.
inline constexpr std::chrono::milliseconds kWatcherGrace{2000};
inline constexpr std::chrono::milliseconds kGracePoll{100};
// With neither tray there, how often both are looked for again.
inline constexpr std::chrono::milliseconds kTrayPoll{1000};

// Picks the tray to dock in: a watcher at once or within the grace time,
// else an X tray; with neither, writes one line to `err` saying what is
// missing and waits for whichever appears first.
TrayBackend choose_tray(const TrayProbes& probes, std::ostream& err);

// The line written when there is no tray at all.
std::string no_tray_message(XTray x_tray, const std::string& module_problem);

}  // namespace tolvek::platform
