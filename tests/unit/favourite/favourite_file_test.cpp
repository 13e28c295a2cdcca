/*
 * Exercises writing the remembered sensor key to a small INI file and reading it back, on a real
 * folder in the system's temporary directory. Reading gives no value for a file that is missing,
 * malformed, too large or not valid text. Writing throws on failure and must leave the previous
 * file and the folder's listing as they were. Some expectations depend on the platform, namely
 * line endings, text encoding and permissions.
 */
#include "selection/favourite_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace tolvek {
namespace {

#ifdef _WIN32
// The tests compare raw bytes, so the platform's line ending has to be spelled out.
constexpr const char* kEol = "\r\n";
#else
constexpr const char* kEol = "\n";
#endif

// Gives each test its own folder, removed afterwards with everything in it.
class FavouriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Random names keep test processes running at the same time out of each other's folders.
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tolvek-favourite-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / kConfigFileName;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string& bytes) {
    // Binary mode stops Windows from changing line endings. The temporary stream closes at the end
    // of the statement, so the bytes are in the file before the test reads it.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string contents() {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }
  // Everything in the folder, to catch leftovers of a write.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    // Lists only the top level, in no specified order, so tests compare names only when one file
    // is expected.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(FavouriteFile, WritesExactlyThreeLinesThatReadBack) {
  // The key with percent signs must come back literally, not be expanded as a reference to an
  // entry x.
  for (const std::string key : {"AA:BB:CC:DD:EE:FF", "", "50%(x)s", "key with blanks inside"}) {
    write_favourite(path_, key);
    EXPECT_EQ(read_favourite(path_), key);
  }
  write_favourite(path_, "AA:BB");
  EXPECT_EQ(contents(), std::string("[Favorite]") + kEol + "mac = AA:BB" + kEol + kEol);
  EXPECT_EQ(files(), std::vector<std::string>{kConfigFileName});
}

TEST_F(FavouriteFile, WriteReplacesOtherContent) {
  // An upper-case name and a colon are accepted on reading, but a write drops the other section
  // and uses its own fixed form.
  write("[Other]\nx = 1\n[Favorite]\nMAC: 11:22\n");
  EXPECT_EQ(read_favourite(path_), "11:22");
  write_favourite(path_, "AA:BB");
  EXPECT_EQ(contents(), std::string("[Favorite]") + kEol + "mac = AA:BB" + kEol + kEol);
}

TEST_F(FavouriteFile, ReadsWhatEditorsSave) {
  write("\xEF\xBB\xBF[Favorite]\r\nmac = AA:BB\r\n");
  EXPECT_EQ(read_favourite(path_), "AA:BB");
}

TEST_F(FavouriteFile, MissingUnreadableOrHugeFileHoldsNoFavourite) {
  EXPECT_EQ(read_favourite(path_), std::nullopt);
  // An entry given twice makes the whole file unreadable; neither value wins.
  write("[Favorite]\nmac = AA:BB\nmac = CC:DD\n");
  EXPECT_EQ(read_favourite(path_), std::nullopt);
  // Valid content followed by 2 MiB of blank lines, so only the size can be the reason for
  // refusal.
  write("[Favorite]\nmac = AA:BB\n" + std::string(2 * 1024 * 1024, '\n'));
  EXPECT_EQ(read_favourite(path_), std::nullopt);
  EXPECT_EQ(read_favourite(dir_), std::nullopt);
  // A byte order mark promises UTF-8, which these bytes are not.
  write("\xEF\xBB\xBF[Favorite]\nmac = AA\xFF\n");
  EXPECT_EQ(read_favourite(path_), std::nullopt);
#ifndef _WIN32
  // The system's encoding is UTF-8: bytes that aren't can't be decoded.
  for (const char* bytes : {"[Favorite]\nmac = AA\xFF\n", "[Favorite]\nmac = \xC3\n",
                            "[Favorite]\nmac = \xED\xA0\x80\n", "[Favorite]\n\xC0\xAF\n"}) {
    write(bytes);
    EXPECT_EQ(read_favourite(path_), std::nullopt) << bytes;
  }
  // Two-byte and four-byte characters show that valid UTF-8 beyond ASCII still passes.
  write("[Favorite]\nmac = Kj\xC3\xB8kken \xF0\x9F\x8C\xA1\n");
  EXPECT_EQ(read_favourite(path_), "Kj\xC3\xB8kken \xF0\x9F\x8C\xA1");
#endif
}

#ifndef _WIN32
TEST_F(FavouriteFile, AFileTheUserMadePrivateStaysPrivate) {
  write("[Favorite]\nmac = AA:BB\n");
  // Set explicitly, because a newly created file would usually be readable by others too.
  const auto mine = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(path_, mine);
  write_favourite(path_, "CC:DD");
  EXPECT_EQ(std::filesystem::status(path_).permissions(), mine);
  EXPECT_EQ(read_favourite(path_), "CC:DD");
}
#endif

TEST_F(FavouriteFile, FailedWriteThrowsAndKeepsTheOldFile) {
  // Puts a good file in place first, so the refused writes have something to damage.
  write_favourite(path_, "AA:BB");
  // A key that would spill into further lines is refused.
  EXPECT_THROW(write_favourite(path_, "AA\n[Other]"), std::runtime_error);
  // So is one that is not text.
  EXPECT_THROW(write_favourite(path_, "AA\xFF"), std::runtime_error);
  EXPECT_EQ(read_favourite(path_), "AA:BB");
  EXPECT_EQ(files(), std::vector<std::string>{kConfigFileName});

  // The target is a folder: nothing can replace it.
  const auto folder = dir_ / "taken";
  // The subfolder keeps the target from being empty, since an empty folder could be replaced on
  // some systems.
  std::filesystem::create_directories(folder / "inside");
  EXPECT_THROW(write_favourite(folder, "AA:BB"), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
  // The two names are the file written at the start and the folder "taken"; a third would be a
  // leftover.
  EXPECT_EQ(files().size(), 2u) << "a temporary file was left behind";

  // The parent folder does not exist, so the write must fail with a message that names the file.
  const auto nowhere = dir_ / "missing" / kConfigFileName;
  try {
    write_favourite(nowhere, "AA:BB");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(kConfigFileName), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tolvek
