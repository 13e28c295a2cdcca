// The data file goes bad in every way we can think of while the program
// runs: it keeps its last readings until they are too old to trust and then
// turns grey, keeps launching the scanner, retries at a modest pace, answers
// the menu, takes in the file again once it is sound, and still ends at Quit.
// It runs the fast-clock build, so the faults together span several scanner
// intervals of the program's clock.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "devicedata/sensor_string.hpp"
#include "devicedata/stream_codec.hpp"
#include "tests/stress/stress_fixture.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough to span a whole monitor cycle (5 s) and several paced retries.
constexpr auto kFaultWindow = 6s;
// Resource bounds, not timing ones: paced retries cost a few percent at most.
constexpr double kMaxCpuShare = 0.20;
// Each retry of an oversized file reads up to the reader's 16 MiB cap before
// it gives up: about 10 % of a core in a release build, nearly 20 % under
// ASan.
constexpr double kMaxCpuShareOversized = 0.35;

// Replaces the file at once, as the scanner would.
void replace(const fs::path& path, const std::string& bytes) {
  fs::remove_all(path);
  write_file(path, bytes);
}

std::string garbage() {
  std::minstd_rand random(11);
  std::string bytes(4096, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A table whose one record would come from calling something by name: the
// reader must refuse to construct objects, whatever they are called.
std::string object_constructing_stream() {
  return std::string(
             "\x80\x04\x7d\x94\x8c\x02"
             "AB\x94",
             9) +
         "ctolvek\nlaunch\n" +  // global by module and name
         std::string(
             "\x8c\x05"
             "touch\x85",
             8) +                     // an argument tuple
         "R" +                        // call it
         std::string("\x73\x2e", 2);  // set item, stop
}

// A sound table nobody may read, in place at once.
void unreadable_file(const fs::path& path, const std::string& bytes) {
  fs::remove_all(path);
  const auto partial = path.string() + ".partial";
  write_file(partial, bytes);
  fs::permissions(partial, fs::perms::none);
  fs::rename(partial, path);
}

void sparse_file(const fs::path& path, off_t size) {
  fs::remove_all(path);
  const auto partial = path.string() + ".partial";
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  fs::rename(partial, path);
}

struct Fault {
  const char* name;
  std::function<void(const fs::path&)> apply;
  bool blocks_root;  // false: root reads through it, so the step is skipped then
  double max_cpu_share = kMaxCpuShare;
};

class DataFileFaults : public StressTray {};

TEST_F(DataFileFaults, StaleReadingsTurnGreyRetriesStayCheapAndTheRestoredFileIsTakenIn) {
  const DeviceTable before = device_table(5, 1500);
  const DeviceTable after = device_table(6, 2500, 3);
  const std::string line_before = *get_sensorstring(before, device_key(0));
  const std::string line_after = *get_sensorstring(after, device_key(0));
  write_file(config_, favourite_text(device_key(0)));
  start(TOLVEK_FAST_CLOCK_PROGRAM);
  const std::string item = service();
  ASSERT_FALSE(item.empty());
  write_table(before);
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == line_before; })) << log();
  ASSERT_TRUE(eventually([&] { return icon_is(item, "orange"); }));

  const Fault faults[] = {
      {"deleted", [](const fs::path& p) { fs::remove(p); }, true},
      {"garbage", [](const fs::path& p) { replace(p, garbage()); }, true},
      {"object-constructing codes",
       [](const fs::path& p) { replace(p, object_constructing_stream()); }, true},
      {"100 MiB", [](const fs::path& p) { sparse_file(p, off_t{100} << 20); }, true,
       kMaxCpuShareOversized},
      {"unreadable", [&](const fs::path& p) { unreadable_file(p, encode_device_table(after)); },
       false},
      {"a directory",
       [](const fs::path& p) {
         fs::remove_all(p);
         fs::create_directory(p);
       },
       true},
  };
  const bool root = geteuid() == 0;
  const std::size_t launches_before = launches();
  bool grey = false;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    if (root && !fault.blocks_root) {
      std::cout << "skipped \"" << fault.name << "\": permissions do not stop root\n";
      continue;
    }
    fault.apply(data_);
    const CpuWindow cpu(tray_->pid());
    const auto until = std::chrono::steady_clock::now() + kFaultWindow;
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_TRUE(tray_->running()) << log();
      // The last readings, until they turn grey for good.
      const std::string tooltip = tooltip_body(item);
      if (tooltip == kGreyTooltip) {
        grey = true;
      } else {
        ASSERT_FALSE(grey) << "stale readings came back: " << tooltip;
        ASSERT_EQ(tooltip, line_before) << log();
      }
      // Seldom: every read of the item costs the program CPU time too.
      std::this_thread::sleep_for(1s);
    }
    const double share = cpu.share();
    std::cout << fault.name << ": " << static_cast<int>(share * 1000 + 0.5)
              << " ms of CPU per second\n";
    EXPECT_LT(share, fault.max_cpu_share);
    // The menu still answers.
    const auto menu = layout(item);
    ASSERT_TRUE(menu.has_value()) << log();
    EXPECT_EQ(labels(menu->root).back(), "Quit");
    EXPECT_TRUE(icon_is(item, grey ? "grey" : "orange"));
  }
  // More than two scanner intervals without a read: grey, and the scanner
  // was launched again in the meantime.
  EXPECT_TRUE(grey);
  EXPECT_GE(launches(), launches_before + 2);

  fs::remove_all(data_);
  write_table(after);
  ASSERT_TRUE(eventually([&] { return tooltip_body(item) == line_after; })) << log();
  EXPECT_TRUE(eventually([&] { return icon_is(item, "red"); }));

  // Gone bad again, Quit still ends the program.
  fs::remove_all(data_);
  fs::create_directory(data_);
  std::this_thread::sleep_for(kFaultWindow);
  quit(item);
  EXPECT_EQ(tray_->wait_exit(30s), 0) << log();
}

}  // namespace
}  // namespace tolvek::testing
