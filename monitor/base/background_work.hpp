#pragma once

#include <functional>
#include <string>

namespace tolvek {

// A menu action's slow part (a log to scan, an opener to wait for) runs on a
// thread of its own, so that the event thread goes on serving the tray.

// Starts `work` on a thread of its own, unless the work started under the
// same `name` still runs: each action runs once at a time, and a click
// while it runs is ignored. False when ignored or no thread could start.
// A failure that `work` lets out is reported on standard error.
bool run_in_background(std::string name, std::function<void()> work);

// Waits until all work started so far has ended: at quit, before the
// module-wide values it uses go away.
void finish_background_work();

}  // namespace tolvek
