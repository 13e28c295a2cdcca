#include <gtest/gtest.h>

#include "platform/system.hpp"
#include "test_support.hpp"

namespace tolvek::platform {
namespace {

namespace fs = std::filesystem;
using testing::program_folder;
using testing::ScopedVariable;
using testing::ScratchFolder;
using testing::wait_until;

class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const fs::path& path) : old_(fs::current_path()) {
    fs::current_path(path);
  }
  ~ScopedWorkingDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(HomeDirectory, ComesFromUserProfileAsWideTextOrElseFromTheProfileFolder) {
  const std::wstring home = L"C:\\users\\J\u00fcrgen \u03a9 \u6e29\u5ea6";
  {
    const ScopedVariable profile(L"USERPROFILE", home.c_str());
    EXPECT_EQ(home_directory(), fs::path(home));
    EXPECT_EQ((home_directory() / "Tolvek_data.dat").native(), home + L"\\Tolvek_data.dat");
  }
  // A null value removes the variable, so this call has to take the fallback.
  const ScopedVariable unset(L"USERPROFILE", nullptr);
  const fs::path fallback = home_directory();
  EXPECT_FALSE(fallback.empty());
  EXPECT_TRUE(fallback.is_absolute()) << fallback.string();
}

TEST(Launcher, StartsTheScannerFromTheWorkingDirectoryThroughTheSystemShell) {
  const ScratchFolder work(L"launch");
  // The scanner leaves "<its name>.ran" behind; so would a cmd.exe planted in
  // the working directory, which must never be the shell that runs.
  fs::copy_file(program_folder() / L"smoke_scanner.exe", work.path() / L"Tolvek_scanner.exe");
  fs::copy_file(program_folder() / L"smoke_scanner.exe", work.path() / L"cmd.exe");
  const ScopedVariable profile(L"USERPROFILE", work.path().c_str());
  {
    const ScopedWorkingDirectory in_work(work.path());
    launch_scanner();
  }
  EXPECT_TRUE(wait_until([&] { return fs::exists(work.path() / L"Tolvek_scanner.ran"); }));
  EXPECT_TRUE(fs::exists(work.path() / L"Tolvek_data.dat"));
  EXPECT_FALSE(fs::exists(work.path() / L"cmd.ran"));
}

TEST(Launcher, TellsFromTheShellsExitStatusWhetherItFoundTheScanner) {
  const ScratchFolder work(L"found");
  const ScopedVariable profile(L"USERPROFILE", work.path().c_str());
  // Declared after the scratch folder, so it is destroyed first; Windows won't remove a folder
  // that is still a process's working directory.
  const ScopedWorkingDirectory in_work(work.path());
  const auto place = scanner_place();
  EXPECT_EQ(place.folder, work.path());
  EXPECT_FALSE(place.search_path);

  // 9009: the shell found no such command. Asked again until the shell has
  // ended; the asking never waits for it.
  launch_scanner();
  // The copy below must wait for this answer, or the first shell might still find the scanner.
  EXPECT_TRUE(wait_until([] { return scanner_found() == ScannerFound::no; }));
  fs::copy_file(program_folder() / L"smoke_scanner.exe", work.path() / L"Tolvek_scanner.exe");
  launch_scanner();
  EXPECT_TRUE(wait_until([] { return scanner_found() == ScannerFound::yes; }));
  EXPECT_TRUE(wait_until([&] { return fs::exists(work.path() / L"Tolvek_scanner.ran"); }));
}

TEST(Clocks, MonotonicAdvancesAndLocalTimeIsTheSystemsTime) {
  const double first = monotonic_seconds();
  // Longer than a coarse system timer tick of about 16 ms, so the strict comparison holds.
  Sleep(50);
  EXPECT_GT(monotonic_seconds(), first);

  const auto local = local_time();
  EXPECT_GT(local.utc_seconds, 1'700'000'000);  // after November 2023
  // Offsets in use run from UTC-12 to UTC+14, here -43200 to 50400 seconds.
  EXPECT_GE(local.utc_offset_seconds, -12 * 3600);
  EXPECT_LE(local.utc_offset_seconds, 14 * 3600);
}

}  // namespace
}  // namespace tolvek::platform
