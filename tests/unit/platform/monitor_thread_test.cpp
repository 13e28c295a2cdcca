#include "platform/monitor_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace tolvek::platform {
namespace {

using namespace std::chrono_literals;

// Just the visible flag and whether it was stopped.
class StubIcon : public Icon {
 public:
  void run(std::function<void(Icon&)>) override {}
  void stop() override { stopped = true; }
  void set_visible(bool v) override { shown = v; }
  bool visible() const override { return shown; }
  void sleep(double) override {}
  void set_image(ImagePtr) override {}
  void set_tooltip(std::string) override {}
  void rebuild_menu() override {}
  void show_notification(std::string, std::string) override {}
  void withdraw_notification() override {}

  std::atomic<bool> shown{true};
  std::atomic<bool> stopped{false};
};

TEST(MonitorThread, AReturningRoutineIsWaitedForAndWhatItThrewComesBack) {
  StubIcon icon;
  std::promise<void> go;
  auto gate = go.get_future();
  bool ran = false;
  MonitorThread quiet(icon, [&](Icon&) {
    gate.wait();
    ran = true;
  });
  go.set_value();
  EXPECT_EQ(quiet.finish(nullptr, 1h), nullptr);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(icon.stopped);

  MonitorThread failing(icon, [](Icon&) { throw std::runtime_error("no icons"); });
  const auto failure = failing.finish(nullptr, 1h);
  ASSERT_NE(failure, nullptr);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
  // Its failure ends the event loop, so that run() can report it.
  EXPECT_TRUE(icon.stopped);
  EXPECT_FALSE(icon.shown);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// A routine stuck in a call it can't leave: the process ends without it,
// as after a Quit (0) or, when the loop failed, with that failure (1).
TEST(MonitorThreadDeathTest, AStuckRoutineEndsTheProcessWithTheLoopsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    std::exception_ptr loop_failure;
    int status;
    const char* said;
  } cases[] = {
      {nullptr, 0, "ended without the monitor"},
      {std::make_exception_ptr(std::runtime_error("the session bus went away")), 1,
       "the session bus went away"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          StubIcon icon;
          std::promise<void> never;
          auto gate = never.get_future();
          MonitorThread monitor(icon, [&](Icon&) { gate.wait(); });
          monitor.finish(c.loop_failure, 50ms);
        },
        ::testing::ExitedWithCode(c.status), c.said);
  }
}
#endif

}  // namespace
}  // namespace tolvek::platform
