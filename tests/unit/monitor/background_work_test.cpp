#include "monitor/base/background_work.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using BackgroundWork = testing::ProgramTest;

// Each action runs once at a time: a click while its work is still blocked
// is ignored, another action runs meanwhile, and once the work has ended the
// action runs again.
TEST_F(BackgroundWork, OneAtATimePerAction) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<int> runs{0};
  ASSERT_TRUE(run_in_background("history", [&] {
    ++runs;
    started.set_value();
    released.wait();
  }));
  started.get_future().wait();

  EXPECT_FALSE(run_in_background("history", [&] { ++runs; }));
  std::promise<std::thread::id> other;
  EXPECT_TRUE(run_in_background("settings", [&] { other.set_value(std::this_thread::get_id()); }));
  EXPECT_NE(other.get_future().get(), std::this_thread::get_id());

  // Once the work has ended, the action runs again: no waiting for it is
  // needed first.
  release.set_value();
  bool again = false;
  for (int tries = 0; tries < 30'000 && !again; ++tries) {
    again = run_in_background("history", [&] { ++runs; });
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(again);
  finish_background_work();
  EXPECT_EQ(runs, 2);
}

// A failure that escapes the work is one line on standard error, not the
// end of the program, and the action can run again.
TEST_F(BackgroundWork, AFailureIsReportedAndTheActionRunsAgain) {
  testing::StderrCapture err;
  ASSERT_TRUE(run_in_background("history", [] { throw std::runtime_error("disk full"); }));
  finish_background_work();
  EXPECT_EQ(err.text(), "Tolvek Tray: disk full\n");
  EXPECT_TRUE(run_in_background("history", [] {}));
  finish_background_work();
}

}  // namespace
}  // namespace tolvek
