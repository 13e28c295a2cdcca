#include <gtest/gtest.h>

#ifdef TOLVEK_SCANNER_PATH
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devicedata/sensor_string.hpp"
#include "devicedata/stream_codec.hpp"
#include "simulator/data_file_writer.hpp"
#include "simulator/scanner_options.hpp"
#include "simulator/simulated_devices.hpp"

namespace tolvek::simulator {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSomeDay = 1'765'000'000;  // Dec 2025

// A value of another type fails the test but gives 0 instead of throwing, so the remaining checks
// still run.
std::int64_t whole(const RecordValue& v) {
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(v));
  return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
}

// 0 green, 1 greenyellow, 2 yellow, 3 orange, 4 red.
int band(std::int64_t co2) {
  // Tested from the top down with strict limits, so a limit belongs to the band below it: 1000 is
  // band 1 and 1001 is band 2.
  if (co2 > 2000) return 4;
  if (co2 > 1400) return 3;
  if (co2 > 1000) return 2;
  if (co2 > 700) return 1;
  return 0;
}

// Binary mode keeps zero bytes and line ends as they are. A file that cannot be opened reads as an
// empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty folder of its own and removes it afterwards.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("tolvek_simulator_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed never reached TearDown; its leftovers would spoil the tests that count
    // directory entries.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// What the tray reads back is what the stand-in meant to write: full records,
// both kinds of device, readings where the tray looks for them.
TEST(SimulatedTable, DecodesToFullRecordsOfBothKinds) {
  for (std::int64_t t : {std::int64_t{0}, kSomeDay, kSomeDay + 333}) {
    const DeviceTable table = simulated_device_table(t);
    const auto decoded = decode_device_table(encode_device_table(table));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(*decoded, table);

    const auto& devices = simulated_devices();
    ASSERT_GE(decoded->size(), 4u);
    // The loop below indexes both lists with the same i, so it needs equal lengths, and it expects
    // the same order too.
    ASSERT_EQ(decoded->size(), devices.size());
    std::set<DeviceKind> kinds;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      const auto& [key, record] = decoded->entries()[i];
      SCOPED_TRACE(key);
      EXPECT_EQ(key, devices[i].key);
      ASSERT_EQ(record.size(), kRecordLength);
      for (const auto& v : record) EXPECT_TRUE(std::holds_alternative<std::int64_t>(v));
      // lenOfRssiFilter serves as the index just past the window, not as the number of samples in
      // it.
      for (std::size_t p = kRssiWindowStart; p < lenOfRssiFilter; ++p) {
        EXPECT_LE(whole(record[p]), -30);
        EXPECT_GE(whole(record[p]), -110);
      }
      EXPECT_EQ(whole(record[kCo2]), simulated_co2(devices[i], t));
      EXPECT_GT(whole(record[kCo2]), 300);

      const auto line = get_sensorstring(*decoded, key);
      ASSERT_TRUE(line.has_value());
      // The checks on the two kinds do not overlap: a Dorvit has at most 3000 mV and pressure 0, a
      // sensor more than 3000 mV and a real pressure. The start of the line then shows that
      // get_sensorstring saw the same kind.
      if (devices[i].kind == DeviceKind::dorvit) {
        EXPECT_LE(whole(record[kBatteryMv]), 3000);
        EXPECT_EQ(whole(record[kPressure]), 0);
        EXPECT_EQ(line->rfind("Tolvek Dorvit | MAC: " + std::string(key), 0), 0u) << *line;
      } else {
        EXPECT_GT(whole(record[kBatteryMv]), 3000);
        // Pressure counts 10,000 to the mbar, so the upper limit of 11,000,000 is 1100 mbar.
        EXPECT_GT(whole(record[kPressure]), 9'000'000);  // above 900 mbar
        EXPECT_LT(whole(record[kPressure]), 11'000'000);
        EXPECT_GT(whole(record[kHumidity]), 0);
        EXPECT_LT(whole(record[kHumidity]), 10'000);
        EXPECT_GT(whole(record[kTemperature]), 1000);  // 10..35 degrees
        EXPECT_LT(whole(record[kTemperature]), 3500);
        EXPECT_EQ(line->rfind("Tolvek Sensor | MAC: " + std::string(key), 0), 0u) << *line;
      }
      kinds.insert(devices[i].kind);
    }
    EXPECT_EQ(kinds.size(), 2u);
    EXPECT_EQ(devices.front().kind, DeviceKind::sensor);
  }
}

TEST(SimulatedTable, IsAFunctionOfTheClock) {
  // Equal times must give equal tables, since the tests of the built program compute the expected
  // table on their own.
  EXPECT_EQ(simulated_device_table(kSomeDay), simulated_device_table(kSomeDay));
  EXPECT_NE(simulated_device_table(kSomeDay), simulated_device_table(kSomeDay + 5));
}

// Whatever moment the user starts at, the first sensor enters and leaves every
// band within ten minutes of 5-second scans, without jumps or flicker.
TEST(SimulatedCo2, FirstSensorWalksThroughEveryBandWithinTenMinutes) {
  const auto& watched = simulated_devices().front();
  // Tries 24 starting moments, 25 s apart, and follows each for 120 scans of 5 s.
  for (std::int64_t start = kSomeDay; start < kSomeDay + 600; start += 25) {
    SCOPED_TRACE(start);
    std::array<int, 5> entered{}, left{};
    int changes = 0;
    std::int64_t previous = simulated_co2(watched, start);
    for (std::int64_t t = start + 5; t <= start + 600; t += 5) {
      const std::int64_t co2 = simulated_co2(watched, t);
      // The narrowest inner band, 701 to 1000, is wider than the 100 allowed per scan, so a walk
      // that keeps to this limit cannot skip a band.
      EXPECT_LE(std::abs(co2 - previous), 100);
      if (band(co2) != band(previous)) {
        // A step from band 1 to band 2 counts as entering 2 and leaving 1.
        ++entered[band(co2)];
        ++left[band(previous)];
        ++changes;
      }
      previous = co2;
    }
    for (int b = 0; b < 5; ++b) {
      EXPECT_GE(entered[b], 1) << "band " << b;
      EXPECT_GE(left[b], 1) << "band " << b;
    }
    // Five bands have four edges, so one trip up and down makes 8 changes; flicker around an edge
    // would soon pass the limit.
    EXPECT_LE(changes, 10);  // once up and once down through each edge, at most
  }
}

// The other devices move too, each on its own schedule: their band changes
// do not all happen at the same scans.
TEST(SimulatedCo2, OtherDevicesChangeBandsAtDifferentTimes) {
  const auto& devices = simulated_devices();
  // Holds, for each device, the scans at which its band differs from the band 5 s earlier, over
  // half an hour.
  std::vector<std::set<std::int64_t>> change_times(devices.size());
  for (std::size_t i = 0; i < devices.size(); ++i) {
    for (std::int64_t t = kSomeDay + 5; t <= kSomeDay + 1800; t += 5) {
      if (band(simulated_co2(devices[i], t)) != band(simulated_co2(devices[i], t - 5))) {
        change_times[i].insert(t);
      }
    }
    EXPECT_GE(change_times[i].size(), 2u) << devices[i].key;
  }
  // Starts at 1 because the first device is what the others are compared with. The sets may share
  // some times; they just must not be identical.
  for (std::size_t i = 1; i < devices.size(); ++i) {
    EXPECT_NE(change_times[i], change_times[0]) << devices[i].key;
  }
}

// The RSSI window is a ring that takes one new sample per scan.
TEST(SimulatedRssi, WindowTakesOneNewSamplePerScan) {
  const auto& device = simulated_devices().front();
  bool median_moved = false;
  std::int64_t first_median = 0;
  for (int scan = 0; scan < 20; ++scan) {
    const std::int64_t t = kSomeDay + 5 * scan;
    const DeviceRecord before = simulated_record(device, 0, t);
    const DeviceRecord after = simulated_record(device, 0, t + 5);
    int differing = 0;
    for (std::size_t p = kRssiWindowStart; p < lenOfRssiFilter; ++p) {
      differing += before[p] != after[p] ? 1 : 0;
    }
    // At most one, not exactly one: a new sample may happen to equal the one it replaces.
    EXPECT_LE(differing, 1);
    std::vector<std::int64_t> window;
    for (std::size_t p = kRssiWindowStart; p < lenOfRssiFilter; ++p)
      window.push_back(whole(after[p]));
    // Puts the fifth smallest sample at index 4, the median of a window of nine. It reorders the
    // elements, hence the copy in scan order.
    std::nth_element(window.begin(), window.begin() + 4, window.end());
    if (scan == 0) first_median = window[4];
    median_moved = median_moved || window[4] != first_median;
  }
  EXPECT_TRUE(median_moved);
}

TEST(ScannerOptions, ParsesTheTestFlagsAndRefusesAnythingElse) {
  using Args = std::vector<std::string_view>;
  // No arguments at all is valid and leaves both options unset.
  const auto none = parse_scanner_options(Args{});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->once);
  EXPECT_FALSE(none->start_time);

  const auto both = parse_scanner_options(Args{"--time", "-42", "--once"});
  // The value after --time may start with a minus sign and is still read as a number, not as a
  // flag.
  ASSERT_TRUE(both);
  EXPECT_TRUE(both->once);
  EXPECT_EQ(both->start_time, -42);

  // In turn: a missing value, trailing letters, an empty value, a flag without its dashes and an
  // argument left over. No list is empty, so bad.front() has something to show.
  for (const Args& bad : {Args{"--time"}, Args{"--time", "12x"}, Args{"--time", ""}, Args{"once"},
                          Args{"--once", "extra"}}) {
    EXPECT_FALSE(parse_scanner_options(bad)) << bad.front();
  }
}

using AtomicWrite = TempDir;

TEST_F(AtomicWrite, ReplacesTheFileAndLeavesNoTemporary) {
  const fs::path target = dir_ / "Tolvek_data.dat";
  write_file_atomically(target, "first");
  // The length is passed because a string built from the bare literal would end at the zero byte;
  // the file must hold all 7 bytes.
  write_file_atomically(target, std::string("sec\0ond", 7));
  EXPECT_EQ(read_all(target), std::string("sec\0ond", 7));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(AtomicWrite, MissingFolderThrowsAndLeavesNothing) {
  // The writer does not create the missing folder, which the empty dir_ below confirms.
  EXPECT_THROW(write_file_atomically(dir_ / "gone" / "Tolvek_data.dat", "x"), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(dir_));
}

#ifdef TOLVEK_SCANNER_PATH
// The built stand-in, run once with a fixed clock into a private home, writes
// exactly the table of that moment, which the tray's reader decodes.
using BuiltScanner = TempDir;

TEST_F(BuiltScanner, OnceWritesTheTableOfThatMoment) {
  const char* old_home = std::getenv("HOME");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_home ? old_home : "";
  ASSERT_EQ(setenv("HOME", dir_.c_str(), 1), 0);
  // The stand-in's lock goes there, not into the home.
  const fs::path runtime = dir_.string() + "_runtime";
  const std::string command = "XDG_RUNTIME_DIR='" + runtime.string() + "' '" + TOLVEK_SCANNER_PATH +
                              "' --once --time " + std::to_string(kSomeDay);
  const int status = std::system(command.c_str());
  // Restored before the first ASSERT on the result: a failing ASSERT leaves the test at once, and
  // later tests would run with the wrong HOME.
  if (old_home) setenv("HOME", saved.c_str(), 1);
  fs::remove_all(runtime);

  ASSERT_EQ(status, 0);
  const auto decoded = decode_device_table(read_all(dir_ / "Tolvek_data.dat"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, simulated_device_table(kSomeDay));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
}

TEST_F(BuiltScanner, OneStandInPerHomeWritesAndASecondEndsAtOnce) {
  const fs::path runtime = dir_ / "runtime", home = dir_ / "home", other = dir_ / "other";
  fs::create_directories(home);
  fs::create_directories(other);
  // Sets the variables for the started program alone, so this process keeps its own HOME and has
  // nothing to restore.
  auto command = [&](const fs::path& for_home, const std::string& args) {
    return "env XDG_RUNTIME_DIR='" + runtime.string() + "' HOME='" + for_home.string() + "' '" +
           TOLVEK_SCANNER_PATH + "' " + args;
  };
  // The first writes for its usual 150 s.
  const std::string line = "exec " + command(home, "--time " + std::to_string(kSomeDay));
  const pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child without running the test program's exit
    // handlers or flushing its buffers a second time.
    _exit(127);
  }
  const fs::path data = home / "Tolvek_data.dat";
  for (int i = 0; i < 600 && !fs::exists(data); ++i) usleep(100'000);
  ASSERT_TRUE(fs::exists(data));

  // A million seconds ahead, far beyond what the first reaches in its 150 s, so a table of this
  // moment can only come from the later runs.
  const std::int64_t later = kSomeDay + 1'000'000;
  const fs::path said = dir_ / "said.txt";
  EXPECT_EQ(std::system((command(home, "--once --time " + std::to_string(later)) + " 2>'" +
                         said.string() + "'")
                            .c_str()),
            0);
  EXPECT_NE(read_all(said).find("another stand-in is writing"), std::string::npos)
      << read_all(said);
  // Another home has a lock of its own.
  EXPECT_EQ(std::system(command(other, "--once --time " + std::to_string(later)).c_str()), 0);
  const auto written = decode_device_table(read_all(other / "Tolvek_data.dat"));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, simulated_device_table(later));

  kill(first, SIGKILL);
  int status = 0;
  // Collects the killed child and makes sure it has ended before its file is read.
  waitpid(first, &status, 0);
  const auto kept = decode_device_table(read_all(data));
  ASSERT_TRUE(kept);
  EXPECT_NE(*kept, simulated_device_table(later)) << "the second stand-in wrote";
}

// HOME points to the empty folder, so a data file written despite the bad flag would show up
// there.
TEST_F(BuiltScanner, RefusesUnknownArgumentsWithoutWriting) {
  const std::string command =
      std::string("HOME='") + dir_.string() + "' '" + TOLVEK_SCANNER_PATH + "' --bogus 2>/dev/null";
  EXPECT_NE(std::system(command.c_str()), 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}
#endif

}  // namespace
}  // namespace tolvek::simulator
