// Files the user names in the settings: whatever they turn out to be, they
// are refused or read without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/mqtt_link.hpp"
#include "platform/user_file.hpp"
#include "tests/e2e/harness/bus_harness.hpp"

namespace tolvek::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserFile, OnlyAPlainFileOfBoundedSizeIsTakenAndNothingWaits) {
  testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  // No process ever opens the other end, so a plain blocking open for reading would hang the test
  // here instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir.path() / "folder";
  fs::create_directories(folder);
  const fs::path secret = dir.path() / "secret";
  // 18 bytes, two over the limit of 16 used below. The CRLF and the second line show that the
  // password is the first line only, without its line ending.
  testing::write_file(secret, "p4ss\r\nsecond line\n");
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path shared = dir.path() / "shared";
  testing::write_file(shared, "p4ss\n");
  // Mode 0644, set outright so that the umask has no say. Reading by group and others is enough
  // for the password reader to refuse the file, though its 5 bytes pass the size check.
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);

  const struct {
    fs::path path;
    const char* problem;           // of user_file_problem with 16 bytes at most
    const char* password_problem;  // nullptr: the password is read
  } cases[] = {
      {secret, "is larger than 16 bytes", nullptr},
      {fifo, "is not a file", "is not a file"},
      {folder, "is not a file", "is not a file"},
      {dir.path() / "missing", "cannot be read: No such file or directory",
       "cannot be read: No such file or directory"},
      {shared, "", "may be read or changed by others"},
      {"/dev/zero", "is not a file", "is not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Compared whole: an empty string means the file is accepted, and the text does not carry the
    // path.
    EXPECT_EQ(user_file_problem(c.path, 16), c.problem);
    std::string problem;
    const auto password = read_password_file(c.path, problem);
    if (c.password_problem) {
      EXPECT_FALSE(password.has_value());
      EXPECT_NE(problem.find(c.password_problem), std::string::npos) << problem;
      // Unlike the text above, the password reader's message must also name the file.
      EXPECT_NE(problem.find(c.path.string()), std::string::npos) << problem;
    } else {
      EXPECT_EQ(password, "p4ss");
    }
  }
}

}  // namespace
}  // namespace tolvek::platform
