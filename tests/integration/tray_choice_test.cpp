// The start-up choice between the StatusNotifierWatcher and an XEmbed tray,
// with scripted probes: what each probe answers on its n-th call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/tray_choice.hpp"

namespace tolvek::platform {
namespace {

using namespace std::chrono_literals;

struct Script {
  const char* name;
  std::vector<bool> watcher;  // answers in turn; the last one repeats
  std::vector<XTray> x_tray;
  TrayBackend expected;
  bool message;
  std::chrono::milliseconds min_waited;
};

template <typename T>
T answer(const std::vector<T>& answers, std::size_t& call) {
  const T value = answers[std::min(call, answers.size() - 1)];
  ++call;
  return value;
}

std::vector<bool> falses_then_true(std::size_t falses) {
  std::vector<bool> answers(falses, false);
  answers.push_back(true);
  return answers;
}

class TrayChoice : public ::testing::TestWithParam<Script> {};

TEST_P(TrayChoice, PicksTheFirstTrayThereAndSaysOnceWhenNone) {
  const Script& script = GetParam();
  std::size_t watcher_calls = 0, x_calls = 0;
  auto waited = 0ms;
  TrayProbes probes;
  probes.watcher = [&] { return answer(script.watcher, watcher_calls); };
  probes.x_tray = [&] { return answer(script.x_tray, x_calls); };
  probes.pause = [&](std::chrono::milliseconds time) {
    waited += time;
    // A script that never lets it choose must fail the test, not hang it.
    if (waited > 1h) throw std::runtime_error("still waiting after an hour");
  };
  probes.module_problem = [] { return std::string("libgtk-3.so.0: not found"); };

  std::ostringstream err;
  EXPECT_EQ(choose_tray(probes, err), script.expected);
  const std::string out = err.str();
  if (script.message) {
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("StatusNotifierWatcher"), std::string::npos) << out;
  } else {
    EXPECT_EQ(out, "");
  }
  if (script.min_waited == 0ms) {
    EXPECT_EQ(waited, 0ms);
  } else {
    EXPECT_GE(waited, script.min_waited);
  }
}

const auto N = XTray::no_tray;
const auto P = XTray::present;
const auto SNI = TrayBackend::status_notifier;
const auto X = TrayBackend::xembed;

INSTANTIATE_TEST_SUITE_P(
    Scripts, TrayChoice,
    ::testing::Values(
        // A watcher there at once costs no wait at all.
        Script{"WatcherAtOnce", {true}, {P}, SNI, false, 0ms},
        // Within the grace time a watcher wins over an X tray already there.
        Script{"WatcherWithinGrace", {false, false, false, true}, {P}, SNI, false, 300ms},
        Script{"XTrayAfterGrace", {false}, {P}, X, false, kWatcherGrace},
        // Neither: one line, then whichever appears first.
        Script{"NeitherThenWatcher", falses_then_true(22), {N}, SNI, true, kWatcherGrace},
        Script{"NeitherThenXTray", {false}, {N, N, N, P}, X, true, kWatcherGrace + 3 * kTrayPoll},
        Script{"NoDisplayThenWatcher",
               falses_then_true(25),
               {XTray::no_display},
               SNI,
               true,
               kWatcherGrace + 4 * kTrayPoll}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoTrayMessage, NamesWhatIsMissingAndWhatToDo) {
  for (XTray x : {XTray::no_module, XTray::no_display, XTray::no_tray}) {
    const std::string line = no_tray_message(x, "libgtk-3.so.0: cannot open");
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("no StatusNotifierWatcher on the session bus"), std::string::npos);
    EXPECT_NE(line.find("AppIndicator"), std::string::npos);
    EXPECT_NE(line.find("waiting"), std::string::npos);
  }
  EXPECT_NE(no_tray_message(XTray::no_module, "libgtk-3.so.0: cannot open").find("libgtk-3.so.0"),
            std::string::npos);
  EXPECT_NE(no_tray_message(XTray::no_tray, "").find("no XEmbed system tray"), std::string::npos);
}

}  // namespace
}  // namespace tolvek::platform
