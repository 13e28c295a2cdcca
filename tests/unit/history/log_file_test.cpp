#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/log_file.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using testing::TempDir;

// 2026-12-15T13:05:07Z
constexpr std::int64_t kNow = 1797339907;
constexpr std::int64_t kDay = 86400;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  testing::write_bytes(path, text);
}

LogLine line_at(std::int64_t utc, std::string key = "k", double co2 = 800) {
  LogLine l;
  l.time = {utc, 3600};
  l.key = std::move(key);
  l.values[LogField::co2] = co2;
  return l;
}

std::vector<LogLine> scanned(const std::filesystem::path& path, std::int64_t since,
                             LogScan* scan = nullptr) {
  std::vector<LogLine> lines;
  const auto s = scan_log(path, since, [&](LogLine&& l) { lines.push_back(std::move(l)); });
  if (scan) *scan = s;
  return lines;
}

class LogFile : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path log_ = dir_.path() / kLogFileName;
};

TEST_F(LogFile, TheHeaderComesOnceAndAppendsKeepWhatIsThere) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow)}));
  const std::string first = read_text(log_);
  EXPECT_EQ(first, std::string(kLogHeader) + csv_line(line_at(kNow)));
  ASSERT_TRUE(append_log(log_, {line_at(kNow + 60), line_at(kNow + 60, "j")}));
  const std::string both = read_text(log_);
  EXPECT_EQ(both.substr(0, first.size()), first);
  EXPECT_EQ(both.find('\r'), std::string::npos);
  EXPECT_EQ(scanned(log_, 0).size(), 3u);
}

TEST_F(LogFile, ALineCutOffByACrashSpoilsOnlyItself) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow)}));
  std::ofstream(log_, std::ios::binary | std::ios::app) << "2026-12-15T14:06:07+01:00,k,8";
  ASSERT_TRUE(append_log(log_, {line_at(kNow + 120)}));
  LogScan scan;
  const auto lines = scanned(log_, 0, &scan);
  EXPECT_EQ(scan.damaged, 1u);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].time.utc_seconds, kNow + 120);
}

TEST_F(LogFile, DamagedLinesAreSkippedAndCounted) {
  write_text(log_, std::string(kLogHeader) + csv_line(line_at(kNow)) + "garbage\n\n" +
                       "2026-12-15T14:05:07+01:00,k,x,,,,,\n" + csv_line(line_at(kNow + 60)));
  LogScan scan;
  const auto lines = scanned(log_, 0, &scan);
  EXPECT_EQ(scan.damaged, 2u);
  EXPECT_EQ(lines.size(), 2u);
  // Lines before `since` are not handed on.
  EXPECT_EQ(scanned(log_, kNow + 1).size(), 1u);
}

TEST_F(LogFile, AMissingLogIsNoLines) {
  LogScan scan;
  EXPECT_TRUE(scanned(log_, 0, &scan).empty());
  EXPECT_FALSE(scan.opened);
  EXPECT_FALSE(trim_log(log_, kNow));
}

TEST_F(LogFile, TrimmingDropsOldLinesAndKeepsTheRest) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow - 40 * kDay), line_at(kNow - 31 * kDay - 1),
                                line_at(kNow - 31 * kDay), line_at(kNow)}));
  std::ofstream(log_, std::ios::binary | std::ios::app) << "unreadable\n";
  ASSERT_TRUE(trim_log(log_, kNow - 31 * kDay));
  EXPECT_EQ(read_text(log_), std::string(kLogHeader) + csv_line(line_at(kNow - 31 * kDay)) +
                                 csv_line(line_at(kNow)) + "unreadable\n");
  EXPECT_FALSE(std::filesystem::exists(trim_temp_path(log_)));
}

TEST_F(LogFile, ALogWithNothingOldIsNotRewritten) {
  // Written by hand with CR LF: a rewrite would change its bytes.
  const std::string text =
      std::string("time,key,co2,temperature,humidity,pressure,battery,rssi\r\n") +
      "2026-12-15T14:05:07+01:00,k,800,,,,,\r\n";
  write_text(log_, text);
  ASSERT_TRUE(trim_log(log_, kNow - kDay));
  EXPECT_EQ(read_text(log_), text);
}

TEST_F(LogFile, ACrashBetweenWritingAndRenamingLeavesTheOldLogWhole) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow - 40 * kDay), line_at(kNow)}));
  const std::string old_log = read_text(log_);
  // What a crash after writing the new file leaves: the new file beside the
  // old log, which was never touched.
  write_text(trim_temp_path(log_), std::string(kLogHeader) + csv_line(line_at(kNow)));
  EXPECT_EQ(read_text(log_), old_log);
  EXPECT_EQ(scanned(log_, 0).size(), 2u);
  // ... and a crash while writing it: half a file there. The next trim
  // replaces it and the log comes out whole.
  write_text(trim_temp_path(log_), "2026-12-15T14:0");
  ASSERT_TRUE(trim_log(log_, kNow - kDay));
  EXPECT_EQ(read_text(log_), std::string(kLogHeader) + csv_line(line_at(kNow)));
  EXPECT_FALSE(std::filesystem::exists(trim_temp_path(log_)));
}

TEST_F(LogFile, ATrimThatCannotWriteLeavesTheLogAsItWas) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow - 40 * kDay), line_at(kNow)}));
  const std::string old_log = read_text(log_);
  std::filesystem::create_directory(trim_temp_path(log_));
  EXPECT_FALSE(trim_log(log_, kNow - kDay));
  EXPECT_EQ(read_text(log_), old_log);
}

TEST_F(LogFile, AnAppendThatCannotOpenSaysSo) {
  std::filesystem::create_directory(log_);
  EXPECT_FALSE(append_log(log_, {line_at(kNow)}));
}

}  // namespace
}  // namespace tolvek
