/*
 * Checks that a file is written under a temporary name beside its target and then put in place,
 * either by replace(), which takes over from an existing file, or by create(), which fails if
 * there is one. The tests write through stream(), finish with one of these calls, then look at the
 * target and count the folder's entries, so that a leftover temporary file shows. Both calls
 * return an error code, so EXPECT_FALSE on them means success. Further tests, for systems other
 * than Windows, cover permissions and private folders.
 */
#include "platform/new_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/program_fixture.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tolvek {
namespace {

using platform::NewFile;
using testing::TempDir;
namespace fs = std::filesystem;

// Reads in binary so that line endings arrive unchanged. A missing file gives an empty string, not
// a failure.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The assertion leaves only this helper, not the test that called it. The text may still sit in
// the stream's buffer when this returns.
void put(NewFile& file, const std::string& text) {
  ASSERT_NE(file.stream(), nullptr) << file.error().message();
  std::fputs(text.c_str(), file.stream());
}

// Counts whatever lies directly in the folder, temporary files included; the `{}` is the end
// iterator.
std::ptrdiff_t entries(const fs::path& folder) {
  return std::distance(fs::directory_iterator(folder), {});
}

class NewFileTest : public ::testing::Test {
 protected:
  // Declared before `target_`, whose initialiser uses it.
  TempDir dir_;
  fs::path target_ = dir_.path() / "target";
};

TEST_F(NewFileTest, ReplacesTheTargetWholeAndLeavesNothingBeside) {
  testing::write_bytes(target_, "old");
  {
    NewFile file(target_);
    put(file, "new");
    EXPECT_EQ(file.path().parent_path(), dir_.path());
    // Until it is in place, readers see the old file.
    EXPECT_EQ(read_text(target_), "old");
    EXPECT_FALSE(file.replace());
  }
  EXPECT_EQ(read_text(target_), "new");
  EXPECT_EQ(entries(dir_.path()), 1);
}

TEST_F(NewFileTest, TwoAtOnceGetNamesOfTheirOwn) {
  NewFile first(target_);
  NewFile second(target_);
  put(first, "first");
  put(second, "second");
  EXPECT_NE(first.path(), second.path());
  // Finished in the opposite order to their creation: the last one put in place wins, so the
  // target reads "first".
  EXPECT_FALSE(second.replace());
  EXPECT_FALSE(first.replace());
  EXPECT_EQ(read_text(target_), "first");
}

TEST_F(NewFileTest, DroppedBeforeItIsInPlaceItIsGone) {
  {
    NewFile file(target_);
    put(file, "half");
  }
  EXPECT_EQ(entries(dir_.path()), 0);
}

TEST_F(NewFileTest, CreateNeverReplacesAFileThatIsThere) {
  {
    NewFile file(target_, NewFile::Content::text);
    put(file, "a\n");
    EXPECT_FALSE(file.create());
  }
  EXPECT_EQ(entries(dir_.path()), 1);
  NewFile again(target_);
  put(again, "b\n");
  // The returned code is compared with a portable condition, so the system's own error number
  // doesn't matter.
  EXPECT_EQ(again.create(), std::errc::file_exists);
  std::ifstream in(target_);  // text mode, as it was written
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "a");
  // `again` is still alive here, so it was the failed create() that removed the temporary file,
  // not the destructor.
  EXPECT_EQ(entries(dir_.path()), 1);
}

TEST_F(NewFileTest, AFolderThatIsNotThereIsAnError) {
  NewFile file(dir_.path() / "missing" / "target");
  // The constructor doesn't throw; it keeps the error, and replace() then reports failure as well.
  EXPECT_EQ(file.stream(), nullptr);
  EXPECT_TRUE(file.error());
  EXPECT_TRUE(file.replace());
}

#ifndef _WIN32
TEST_F(NewFileTest, KeepsThePermissionsOfTheFileItReplacesWhenAsked) {
  testing::write_bytes(target_, "old");
  const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(target_, mode);
  NewFile kept(target_);
  put(kept, "new");
  ASSERT_FALSE(kept.replace(/*keep_permissions=*/true));
  EXPECT_EQ(fs::status(target_).permissions(), mode);
  NewFile own(target_);
  put(own, "newer");
  ASSERT_FALSE(own.replace());
  // The target had group read until now; without the flag it ends up with the new file's own,
  // narrower permissions.
  EXPECT_EQ(fs::status(target_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PrivateFolder, IsMadeTheUsersAlone) {
  TempDir dir;
  // Neither `cache` nor the folder in it exists yet, so both have to be made.
  const auto folder = dir.path() / "cache" / "tolvek-tray";
  platform::make_private_folder(folder);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  // One made before with the usual permissions is closed.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  platform::make_private_folder(folder);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
}

TEST(PrivateFolder, OneOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  TempDir dir;
  const auto folder = dir.path() / "tolvek-tray";
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  // Caught by hand because the message is checked too, not just the type.
  try {
    platform::make_private_folder(folder);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "refusing " + folder.string() + ": it belongs to another user");
  }
}
#endif

}  // namespace
}  // namespace tolvek
