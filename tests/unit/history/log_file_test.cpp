/*
 * Writes, scans and trims readings logs as real files, each test in a temporary directory of its
 * own. Lines go in through append_log or LogAppender, or as raw text where damage or an older form
 * is wanted. They come back through scan_log, or as bytes that are compared with kLogHeader and
 * csv_line. Appending must keep what is there, scanning must pass over damaged lines and count
 * them, and trimming must either replace the log completely or leave it untouched. Several tests
 * also count the directory's entries to see that nothing was left beside the log.
 */
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <cstddef>
// The sanitizers' own count of the heap (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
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

// Binary mode keeps CR and LF as they are on every platform, which the byte comparisons rely on. A
// file that cannot be opened reads as an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  testing::write_bytes(path, text);
}

// The offset is fixed at +01:00 and only CO2 is set, so line_at(kNow) is written as
// 2026-12-15T14:05:07+01:00,k,800,,,,, with five empty fields at the end.
LogLine line_at(std::int64_t utc, std::string key = "k", double co2 = 800) {
  LogLine l;
  l.time = {utc, 3600};
  l.key = std::move(key);
  l.values[LogField::co2] = co2;
  return l;
}

// The heap's bytes in use now, where the allocator tells; 0 elsewhere.
std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
  const auto info = mallinfo2();
  // Large blocks are mapped on their own and counted in hblkhd, not in uordblks; without the
  // second term a buffer of many megabytes would not show.
  return info.uordblks + info.hblkhd;
#else
  // Without a count both measurements are 0, so the memory limit in the test of the endless line
  // holds by itself.
  return 0;
#endif
}

// Gathers what scan_log hands on, in file order. A line stamped exactly `since` is included. The
// counts go to `scan` when the caller wants them.
std::vector<LogLine> scanned(const std::filesystem::path& path, std::int64_t since,
                             LogScan* scan = nullptr) {
  std::vector<LogLine> lines;
  const auto s = scan_log(path, since, [&](LogLine&& l) { lines.push_back(std::move(l)); });
  if (scan) *scan = s;
  return lines;
}

// dir_ must stay declared before log_, whose initial value is made from its path. The log does not
// exist when a test begins.
class LogFile : public ::testing::Test {
 protected:
  TempDir dir_;
  std::filesystem::path log_ = dir_.path() / kLogFileName;
};

// The second append must leave the earlier bytes as a prefix, so neither a second header nor a
// rewrite gets through. Line ends are LF alone on every platform.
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
  // The fragment has no line end. The next append has to end it first; otherwise the new line
  // would be glued to the 8 and both would be lost.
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
  // The two are the word and the line with x for CO2. The empty line between them is skipped
  // without being counted.
  EXPECT_EQ(scan.damaged, 2u);
  EXPECT_EQ(lines.size(), 2u);
  // Lines before `since` are not handed on.
  EXPECT_EQ(scanned(log_, kNow + 1).size(), 1u);
}

TEST_F(LogFile, AMissingLogIsNoLines) {
  LogScan scan;
  // No lines alone could also mean an empty log; `opened` tells the two apart. Trimming a missing
  // log reports that it was not done.
  EXPECT_TRUE(scanned(log_, 0, &scan).empty());
  EXPECT_FALSE(scan.opened);
  EXPECT_FALSE(trim_log(log_, kNow).done);
}

TEST_F(LogFile, TrimmingDropsOldAndDamagedLinesAndKeepsTheRest) {
  // The four stamps surround the limit: one second older than 31 days goes, exactly 31 days stays.
  ASSERT_TRUE(append_log(log_, {line_at(kNow - 40 * kDay), line_at(kNow - 31 * kDay - 1),
                                line_at(kNow - 31 * kDay), line_at(kNow)}));
  // A key with a line break as it was once written, across two lines, and
  // a line that was never one.
  std::ofstream(log_, std::ios::binary | std::ios::app)
      << "2026-12-15T14:05:07+01:00,\"a\nb\",800,,,,,\n"
      << "unreadable\n";
  const LogTrim trim = trim_log(log_, kNow - 31 * kDay);
  EXPECT_TRUE(trim.done);
  // The raw break splits the first record into two halves that each fail to parse, and the last
  // line makes three. The two lines dropped for their age are not counted as damaged.
  EXPECT_EQ(trim.damaged, 3u);
  EXPECT_EQ(read_text(log_), std::string(kLogHeader) + csv_line(line_at(kNow - 31 * kDay)) +
                                 csv_line(line_at(kNow)));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

TEST_F(LogFile, AnyKeyStaysOneLineThroughWritingReadingAndTrimming) {
  const std::vector<std::string> keys{
      "a\nb", "c\r\nd\r", "=1+2", "'q", "-5", "@x", "tab\there", "back\\slash,\"comma\"", ""};
  // The old line is there so that the later trim has something to drop and really rewrites the
  // file; otherwise the keys would not pass through that path.
  std::vector<LogLine> lines{line_at(kNow - 40 * kDay)};
  for (const auto& key : keys) lines.push_back(line_at(kNow, key));
  ASSERT_TRUE(append_log(log_, lines));
  const std::string text = read_text(log_);
  // One line end each for the header, the old line and the nine keys, 11 in all. A break written
  // raw inside a key would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + std::ssize(keys));
  EXPECT_EQ(text.find('\r'), std::string::npos);

  // Reading from kNow leaves the old line out, so the same comparison works before and after the
  // trim.
  const auto keys_read = [&] {
    std::vector<std::string> read;
    for (auto& l : scanned(log_, kNow)) read.push_back(l.key);
    return read;
  };
  EXPECT_EQ(keys_read(), keys);
  const LogTrim trim = trim_log(log_, kNow - kDay);
  EXPECT_TRUE(trim.done);
  EXPECT_EQ(trim.damaged, 0u);
  EXPECT_EQ(keys_read(), keys);
  EXPECT_EQ(scanned(log_, 0).size(), keys.size());
}

// A trim with nothing to drop still reports done; `done` therefore does not mean that the file was
// replaced.
TEST_F(LogFile, ALogWithNothingOldIsNotRewritten) {
  // Written by hand with CR LF: a rewrite would change its bytes.
  const std::string text =
      std::string("time,key,co2,temperature,humidity,pressure,battery,rssi\r\n") +
      "2026-12-15T14:05:07+01:00,k,800,,,,,\r\n";
  write_text(log_, text);
  EXPECT_TRUE(trim_log(log_, kNow - kDay).done);
  EXPECT_EQ(read_text(log_), text);
}

// What the trim once wrote to before renaming it over the log.
std::filesystem::path old_temp_path(const std::filesystem::path& log) {
  auto temp = log;
  temp += ".new";
  return temp;
}

TEST_F(LogFile, NothingLeftBesideTheLogIsInTheTrimsWay) {
  // The first line is over the limit, so the trim has to write a new file and cannot finish early.
  ASSERT_TRUE(append_log(log_, {line_at(kNow - 40 * kDay), line_at(kNow)}));
  // A crash's leftover where the new file used to go.
  std::filesystem::create_directory(old_temp_path(log_));
  ASSERT_TRUE(trim_log(log_, kNow - kDay).done);
  EXPECT_EQ(read_text(log_), std::string(kLogHeader) + csv_line(line_at(kNow)));
  // The log and the directory put there above: the trim neither uses nor removes that directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);
}

#ifndef _WIN32
// If the trim wrote through the old fixed name, the link would lead it to the other file and
// overwrite that. The log's mode, read and write for the owner and read for the group, must carry
// over to the file that replaces it.
TEST_F(LogFile, TheTrimFollowsNoLinkAndKeepsThePermissions) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow - 40 * kDay), line_at(kNow)}));
  std::filesystem::permissions(log_, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read);
  TempDir elsewhere;
  const auto victim = elsewhere.path() / "victim";
  write_text(victim, "not the log's\n");
  std::filesystem::create_symlink(victim, old_temp_path(log_));
  ASSERT_TRUE(trim_log(log_, kNow - kDay).done);
  EXPECT_EQ(read_text(victim), "not the log's\n");
  EXPECT_EQ(read_text(log_), std::string(kLogHeader) + csv_line(line_at(kNow)));
  EXPECT_EQ(std::filesystem::status(log_).permissions(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write |
                                                             std::filesystem::perms::group_read);
}

TEST_F(LogFile, ATrimThatCannotWriteLeavesTheLogAsItWas) {
  // So long a name that no new file beside it can be named.
  const auto log = dir_.path() / std::string(250, 'l');
  ASSERT_TRUE(append_log(log, {line_at(kNow - 40 * kDay), line_at(kNow)}));
  const std::string old_log = read_text(log);
  EXPECT_FALSE(trim_log(log, kNow - kDay).done);
  EXPECT_EQ(read_text(log), old_log);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}
#endif

TEST_F(LogFile, ALineWithoutEndIsOneDamagedLineAndCostsNoMemory) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow)}));
  // 16 MiB in one line, against a limit of 4 MiB for the growth of the heap: keeping the whole
  // line in memory would break it.
  constexpr std::size_t kHuge = 16 << 20;
  std::ofstream(log_, std::ios::binary | std::ios::app)
      << "2026-12-15T14:05:07+01:00," << std::string(kHuge, 'x') << "\n";
  ASSERT_TRUE(append_log(log_, {line_at(kNow + 60)}));
  const std::size_t before = allocated_bytes();
  std::size_t during = 0;
  LogScan scan;
  // The heap is measured inside the callback. The second call comes after the huge line has been
  // passed, so a buffer that grew for it and was kept would show.
  scan = scan_log(log_, 0, [&](LogLine&&) { during = std::max(during, allocated_bytes()); });
  EXPECT_EQ(scan.lines, 2u);
  EXPECT_EQ(scan.damaged, 1u);
  EXPECT_LT(during, before + 4 * (1 << 20));

  const LogTrim trim = trim_log(log_, kNow - kDay);
  EXPECT_TRUE(trim.done);
  EXPECT_EQ(trim.damaged, 1u);
  EXPECT_EQ(read_text(log_),
            std::string(kLogHeader) + csv_line(line_at(kNow)) + csv_line(line_at(kNow + 60)));

  // A line the reader would refuse is never written.
  ASSERT_TRUE(append_log(log_, {line_at(kNow + 120, std::string(kMaxLogLine, 'k'))}));
  EXPECT_EQ(scanned(log_, 0).size(), 2u);
}

// A minute of a large table goes out in several chunks; the file must hold
// exactly the lines one string of them would, overlong keys left out.
TEST_F(LogFile, LinesWrittenInChunksAreTheLinesOfOneString) {
  std::vector<LogLine> lines;
  std::string expected(kLogHeader);
  for (int i = 0; i < 3000; ++i) {
    const std::string key =
        i % 7 == 0 ? "=cmd,\"" + std::to_string(i) : "C4:7C:" + std::to_string(i);
    LogLine line = line_at(kNow + i % 3, key, 400.5 + i);
    line.values[LogField::temperature] = i % 5 == 0 ? std::optional<double>() : 21.25;
    if (i == 1234) line.key = std::string(kMaxLogLine, 'x');
    if (i != 1234) expected += csv_line(line);
    lines.push_back(std::move(line));
  }
  // Makes sure the text is longer than 128 KiB; a shorter one could pass without testing the joins
  // between chunks.
  ASSERT_GT(expected.size(), std::size_t{2} * 64 * 1024);
  ASSERT_TRUE(append_log(log_, lines));
  EXPECT_EQ(read_text(log_), expected);

  // Through the appender, one time text for all, after a line cut off.
  const std::filesystem::path other = dir_.path() / "other.csv";
  write_text(other, std::string(kLogHeader) + "2026-12-15T14:06:07+01:00,k,8");
  LogAppender appender(other);
  // The appender takes the time as finished text, so all lines get the first one's time, and the
  // expected text is built with that time too.
  const std::string time = iso_local_time(lines[0].time);
  std::string more;
  for (const auto& line : lines) {
    appender.add(time, line.key, line.values);
    if (line.key.size() < kMaxLogLine) more += csv_line({lines[0].time, line.key, line.values});
  }
  ASSERT_TRUE(appender.finish());
  // The cut-off line gets its missing line end before anything is added, and a file that already
  // has content gets no second header.
  EXPECT_EQ(read_text(other), std::string(kLogHeader) + "2026-12-15T14:06:07+01:00,k,8\n" + more);
}

TEST_F(LogFile, OnlyOverlongLinesStillGiveANewLogItsHeader) {
  ASSERT_TRUE(append_log(log_, {line_at(kNow, std::string(kMaxLogLine, 'x'))}));
  // The header is written although no line follows, whereas an appender that was given nothing
  // creates no file and still finishes well.
  EXPECT_EQ(read_text(log_), kLogHeader);
  LogAppender nothing(dir_.path() / "none.csv");
  EXPECT_TRUE(nothing.finish());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.csv"));
}

TEST_F(LogFile, AnAppendThatCannotOpenSaysSo) {
  // A directory in the log's place cannot be opened for writing.
  std::filesystem::create_directory(log_);
  EXPECT_FALSE(append_log(log_, {line_at(kNow)}));
  // Past the first chunk too: the rest is dropped, not gathered.
  LogAppender appender(log_);
  // Each line is 34 bytes long, so 2000 make 68,000, more than 64 KiB. add() reports nothing; the
  // failure comes out in finish().
  for (int i = 0; i < 2000; ++i) appender.add(iso_local_time({kNow, 0}), "k", {});
  EXPECT_FALSE(appender.finish());
}

}  // namespace
}  // namespace tolvek
