// Which tray the icon starts in and where it moves, with scripted probes on
// a fake clock; and the lines that say why there is no tray.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/files/files.hpp"
#include "platform/linux/switching/switching.hpp"

namespace tolvek::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

const auto SNI = TrayBackend::status_notifier;
const auto X = TrayBackend::xembed;

// A desktop over time: from each moment on, whether a watcher and an X tray
// are there. wait() moves the fake clock and wakes early when the watcher
// comes or goes, as the bus signal does.
struct Moment {
  milliseconds at;
  bool watcher;
  XTray x_tray;
};

class Desktop {
 public:
  Desktop(std::vector<Moment> moments, milliseconds end)
      : moments_(std::move(moments)), end_(end) {}

  TrayProbes probes() {
    TrayProbes probes;
    probes.watcher = [this] { return now_moment().watcher; };
    probes.x_tray = [this] {
      ++x_probes;
      return now_moment().x_tray;
    };
    probes.wait = [this](std::optional<milliseconds> limit) {
      milliseconds until = limit ? now + *limit : end_;
      for (const Moment& m : moments_) {
        if (m.at > now && m.at < until && m.watcher != now_moment().watcher) until = m.at;
      }
      now = std::min(until, end_);
      return now < end_;
    };
    return probes;
  }

  milliseconds now{0};
  int x_probes = 0;

 private:
  const Moment& now_moment() const {
    const Moment* current = &moments_.front();
    for (const Moment& m : moments_) {
      if (m.at <= now) current = &m;
    }
    return *current;
  }

  std::vector<Moment> moments_;
  milliseconds end_;
};

struct Start {
  const char* name;
  std::vector<Moment> desktop;
  TrayBackend expected;
  milliseconds waited;
  const char* line;  // what the one line says; empty: no line
};

class ChooseTray : public ::testing::TestWithParam<Start> {};

TEST_P(ChooseTray, PicksTheTrayThereAfterTheGraceAndSaysWhenNone) {
  const Start& start = GetParam();
  Desktop desktop(start.desktop, 1h);
  std::ostringstream err;
  EXPECT_EQ(choose_tray(desktop.probes(), err), start.expected);
  EXPECT_EQ(desktop.now, start.waited);
  const std::string out = err.str();
  if (*start.line) {
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find(start.line), std::string::npos) << out;
  } else {
    EXPECT_EQ(out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ChooseTray,
    ::testing::Values(
        // A watcher there at once costs no wait at all.
        Start{"WatcherAtOnce", {{0ms, true, XTray::present}}, SNI, 0ms, ""},
        // Within the grace time a watcher wins over an X tray already there.
        Start{"WatcherWithinGrace",
              {{0ms, false, XTray::present}, {250ms, true, XTray::present}},
              SNI,
              250ms,
              ""},
        Start{"XTrayAfterGrace", {{0ms, false, XTray::present}}, X, kWatcherGrace, ""},
        // Neither: one line, and the item waits for a watcher.
        Start{"NoXTray",
              {{0ms, false, XTray::no_tray}},
              SNI,
              kWatcherGrace,
              "no XEmbed system tray on the X display"},
        Start{"NoDisplay",
              {{0ms, false, XTray::no_display}},
              SNI,
              kWatcherGrace,
              "no X display to look for"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Change {
  const char* name;
  TrayBackend from;
  std::vector<Moment> desktop;
  bool module_loads;
  std::vector<std::pair<milliseconds, TrayBackend>> moves;
  // When following ends: once the icon is an item with a watcher there.
  milliseconds ends;
};

class FollowTrays : public ::testing::TestWithParam<Change> {};

TEST_P(FollowTrays, MovesToTheWatcherWhenThereAndToAnXTrayOnlyWithoutOne) {
  const Change& change = GetParam();
  Desktop desktop(change.desktop, 60s);
  std::vector<std::pair<milliseconds, TrayBackend>> moves;
  follow_trays(change.from, desktop.probes(), [&](TrayBackend to) {
    if (to == X && !change.module_loads) return false;
    moves.emplace_back(desktop.now, to);
    return true;
  });
  EXPECT_EQ(moves, change.moves);
  EXPECT_EQ(desktop.now, change.ends);
  // Nothing to look for: the X display is left alone.
  if (!change.module_loads) {
    EXPECT_LE(desktop.x_probes, 1);
  }
}

const auto P = XTray::present;
const auto N = XTray::no_tray;

INSTANTIATE_TEST_SUITE_P(
    Changes, FollowTrays,
    ::testing::Values(
        // The item with its watcher: nothing to follow.
        Change{"ItemWithWatcher", SNI, {{0ms, true, P}}, true, {}, 0ms},
        Change{"WatcherAppearsWhileInTheXTray",
               X,
               {{0ms, false, P}, {5s, true, P}, {20s, false, P}},
               true,
               {{5s, SNI}},
               5s},
        // The item saw its watcher go: an X tray after the grace time.
        Change{"WatcherGoneWithAnXTray", SNI, {{0ms, false, P}}, true, {{kWatcherGrace, X}}, 60s},
        // A panel restarting: back within the grace time, nothing moves.
        Change{"WatcherBackWithinGrace", SNI, {{0ms, false, P}, {1s, true, P}}, true, {}, 1s},
        Change{"WatcherGoneWithoutXTrayThenOneComesThenAWatcher",
               SNI,
               {{0ms, false, N}, {12s, false, P}, {30s, true, P}},
               true,
               {{12s, X}, {30s, SNI}},
               30s},
        // GTK docks in the next X tray by itself; no watcher, no move.
        Change{"XTrayGoesWithoutWatcher", X, {{0ms, false, P}, {5s, false, N}}, true, {}, 60s},
        // The X tray is there but the module does not load: stays an item,
        // registered when a watcher comes.
        Change{"ModuleDoesNotLoad",
               SNI,
               {{0ms, false, P}, {30s, true, P}, {40s, false, P}},
               false,
               {},
               30s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoTrayLines, NameWhatIsMissingAndTheRemedy) {
  struct Case {
    std::string line;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  const std::string gtk_error = "libgtk-3.so.0: cannot open shared object file: No such file";
  const Case cases[] = {
      {no_tray_message(XTray::no_tray), {"no XEmbed system tray", "AppIndicator", "waiting"}, {}},
      {no_tray_message(XTray::no_display), {"no X display", "Start a panel"}, {}},
      {no_module_message({ModuleFailure::toolkit_missing, gtk_error}),
       {"GTK 3 is not installed", "libgtk-3-0", gtk_error, "waiting for a StatusNotifierWatcher"},
       {"Start a panel", "Reinstall"}},
      {no_module_message({ModuleFailure::module_missing, "tolvek-tray-xembed.so is neither"}),
       {"Reinstall Tolvek Tray", "tolvek-tray-xembed.so is neither"},
       {"Start a panel", "libgtk-3-0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line.find('\n'), std::string::npos);
    EXPECT_TRUE(
        c.line.starts_with("Tolvek Tray: no system tray to show the icon in: no "
                           "StatusNotifierWatcher on the session bus, and "));
    for (const auto& s : c.says) EXPECT_NE(c.line.find(s), std::string::npos) << s;
    for (const auto& s : c.never) EXPECT_EQ(c.line.find(s), std::string::npos) << s;
  }
}

TEST(ModuleLoadError, ToldApartByTheFileTheLoaderNames) {
  const std::string module = "/usr/lib/tolvek-tray/tolvek-tray-xembed.so";
  struct Case {
    std::string error;
    ModuleFailure expected;
  };
  const Case cases[] = {
      {"libgtk-3.so.0: cannot open shared object file: No such file or directory",
       ModuleFailure::toolkit_missing},
      {"libgdk_pixbuf-2.0.so.0: cannot open shared object file: No such file or directory",
       ModuleFailure::toolkit_missing},
      {module + ": cannot open shared object file: No such file or directory",
       ModuleFailure::module_missing},
      {module + ": invalid ELF header", ModuleFailure::module_missing},
      {module + ": undefined symbol: _ZN6tolvek8platform8NotifierC1E",
       ModuleFailure::module_missing},
      {module + ": file too short", ModuleFailure::module_missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_load_error(module, c.error), c.expected) << c.error;
  }
}

}  // namespace
}  // namespace tolvek::platform
