// The program's peers on the session bus come and go: the tray host's
// watcher restarts, the notification server turns up late, and the bus
// itself ends under the program in the middle of its work.
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "devicedata/sensor_string.hpp"
#include "tests/stress/stress_fixture.hpp"

namespace tolvek::testing {
namespace {

using namespace std::chrono_literals;

class BusPeers : public StressTray {};

TEST_F(BusPeers, ItemRegistersAgainEachTimeTheWatcherReturns) {
  write_file(config_, favourite_text(device_key(0)));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  const DeviceTable table = device_table(3, 800);
  write_table(table);
  ASSERT_TRUE(eventually([&] {
    return tooltip_body(item) == *get_sensorstring(table, device_key(0));
  })) << log();

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("watcher back for the " + std::to_string(round) + ". time");
    watcher_.reset();
    // With no watcher the item goes on serving whoever asks.
    EXPECT_EQ(tooltip_body(item), *get_sensorstring(table, device_key(0)));
    watcher_.emplace(bus_.address());
    ASSERT_TRUE(eventually([&] {
      const auto items = watcher_->items();
      return std::find(items.begin(), items.end(), item) != items.end();
    })) << log();
    EXPECT_EQ(watcher_->registrations(), 1);
    ASSERT_TRUE(tray_->running()) << log();
  }

  // The monitor carried on all the while.
  const DeviceTable later = device_table(3, 1500, 1);
  write_table(later);
  ASSERT_TRUE(eventually([&] {
    return tooltip_body(item) == *get_sensorstring(later, device_key(0));
  })) << log();
  EXPECT_TRUE(eventually([&] { return icon_is(item, "orange"); }));
  quit(item);
  EXPECT_EQ(tray_->wait_exit(30s), 0) << log();
}

TEST_F(BusPeers, NotificationsArriveOnceAServerAppears) {
  write_file(config_, favourite_text(device_key(0)));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());

  // No server yet: the alert for orange is skipped, not kept for later.
  write_table(device_table(3, 1500));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); })) << log();
  // A later cycle shown: the orange one's alert has been sent by now (the
  // event thread keeps the order), so it can't meet the server below.
  const DeviceTable later = device_table(3, 1600);
  write_table(later);
  ASSERT_TRUE(eventually([&] {
    return tooltip_body(item) == *get_sensorstring(later, device_key(0));
  })) << log();

  notifications_.emplace(bus_.address());
  write_table(device_table(3, 2500));
  ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
  ASSERT_TRUE(eventually([&] { return icon_is(item, "red"); }));
  const auto received = notifications_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].summary, "Critical level of CO2 detected");
  EXPECT_NE(received[0].body.find("2500ppm"), std::string::npos) << received[0].body;
  quit(item);
  EXPECT_EQ(tray_->wait_exit(30s), 0) << log();
}

// What the program is in the middle of when the bus goes.
enum class Busy { retrying_the_data_file, awaiting_a_notification_reply };

struct BusLoss {
  const char* name;
  Busy busy;
};

void PrintTo(const BusLoss& loss, std::ostream* out) {
  *out << loss.name;
}

class SessionBusLoss : public StressTray, public ::testing::WithParamInterface<BusLoss> {};

TEST_P(SessionBusLoss, EndsWithOneLineOnStandardErrorWithoutSpinning) {
  write_file(config_, favourite_text(device_key(0)));
  if (GetParam().busy == Busy::awaiting_a_notification_reply) {
    notifications_.emplace(bus_.address(), /*answer=*/false);
  }
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  write_table(device_table(3, 1500));
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); })) << log();

  switch (GetParam().busy) {
    case Busy::retrying_the_data_file:
      write_file(data_, "not a table");
      // Past the next reload: the monitor is now in its paced retries.
      std::this_thread::sleep_for(6s);
      break;
    case Busy::awaiting_a_notification_reply:
      ASSERT_TRUE(eventually([&] { return !notifications_->received().empty(); })) << log();
      break;
  }

  const pid_t pid = tray_->pid();
  const double cpu_before = cpu_seconds(pid);
  bus_.kill();

  // Waited for without reaping, so the ended process's CPU time can still be read.
  siginfo_t info{};
  ASSERT_TRUE(eventually(
      [&] {
        info.si_pid = 0;
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
      },
      30s))
      << "still running 30 s after the bus went away\n"
      << log();
  const double cpu_used = cpu_seconds(pid) - cpu_before;
  std::cout << "CPU from the bus's end to the program's: " << static_cast<int>(cpu_used * 1000)
            << " ms\n";
  EXPECT_LT(cpu_used, 2.0);

  const auto status = tray_->wait_exit(5s);
  ASSERT_TRUE(status.has_value()) << "ended by a signal\n" << log();
  EXPECT_EQ(*status, 1);
  const std::string output = read_file(root_.path() / "tray.log");
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
  EXPECT_TRUE(output.starts_with("Tolvek Tray: ")) << output;
  EXPECT_NE(output.find("bus"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SessionBusLoss,
    ::testing::Values(BusLoss{"RetryingTheDataFile", Busy::retrying_the_data_file},
                      BusLoss{"AwaitingANotificationReply", Busy::awaiting_a_notification_reply}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvek::testing
