/*
 * Exercises what a start does when a copy already runs for the same home directory, and what the
 * running copy does when such a start comes. The wording of the message is checked on its own, for
 * each kind of tray with one icon and with more. The other two tests run the whole of
 * `tolvek_tray_main` on the fake platform, which must be told beforehand whether the home is held
 * and what to do during sleeps. The results are then read from its journal, the claimed home and
 * standard error.
 */
#include "monitor/startup/one_copy.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devicedata/byte_digest.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/base/home.hpp"
#include "monitor/monitor_cycle.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using platform::IconPlace;
using testing::RecordingIcon;

// Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
// string, so a deleted file also fails a comparison with its former bytes.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AlreadyRunning, TheMessageSaysWhereToFindTheIcons) {
  const struct {
    IconPlace place;
    int icons;
    const char* message;
  } cases[] = {
      {IconPlace::notification_area, 1,
       "Its icon is in the notification area. If you don't see it, it may be among the hidden "
       "icons: the taskbar settings let you keep it in view."},
      {IconPlace::notification_area, 3,
       "Its icons are in the notification area. If you don't see them, they may be among the "
       "hidden icons: the taskbar settings let you keep them in view."},
      {IconPlace::panel_tray, 1, "Its icon is in the panel's tray."},
      {IconPlace::panel_tray, 2, "Its icons are in the panel's tray."},
      {IconPlace::no_tray, 1,
       "No system tray is showing its icon. Start a panel with a system tray (on GNOME: install "
       "and enable the AppIndicator extension)."},
      {IconPlace::no_tray, 2,
       "No system tray is showing its icons. Start a panel with a system tray (on GNOME: install "
       "and enable the AppIndicator extension)."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(already_running_message(c.place, c.icons), c.message);
  }
}

class OneCopy : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The icons a start looks for before it touches the data file.
    for (const char* name : {"grey", "green", "greenyellow", "yellow", "orange", "red"}) {
      // The content is no real picture, just three letters.
      testing::write_bytes(images_.path() / (std::string(name) + ".png"), "png");
    }
    fake().set_image_dir(images_.path());
  }

  std::filesystem::path home() const { return home_.path(); }

  testing::TempDir images_;
};

TEST_F(OneCopy, ASecondStartForTheHomeTouchesNothingAndEndsWithStatusZero) {
  const std::string stale = "a table the running copy is reading";
  testing::write_bytes(home() / "Tolvek_data.dat", stale);
  fake().hold_homes(true);
  const testing::StderrCapture err;

  EXPECT_EQ(tolvek_tray_main(), 0);

  EXPECT_EQ(err.text(), "Tolvek Tray is already running for this home directory.\n");
  // The text is no valid table, so equal bytes show that the start neither replaced, emptied nor
  // removed the file.
  EXPECT_EQ(read_bytes(home() / "Tolvek_data.dat"), stale);
  // No image loaded, no icon, no scanner launched.
  EXPECT_EQ(fake().journal(), std::vector<std::string>{});
  // The claim is made under a digest of the home's path, and made even by the start that is turned
  // away.
  EXPECT_EQ(fake().claimed_home(), hex_digest(home().string(), 32));
}

TEST_F(OneCopy, TheRunningCopyTiesItsIconToTheHomeAndAnswersAnotherStartWithANotice) {
  fake().on_sleep([](RecordingIcon& icon, double seconds, int) {
    // Sleeps of another length pass by, so the second start comes in the pause between cycles.
    if (seconds != kCyclePause) return;
    // As the backend does when another start asks.
    testing::FakePlatform::get().icon_home().another_start(icon, IconPlace::panel_tray);
    // Without this the monitor would go on cycling and `tolvek_tray_main` would not return.
    EXPECT_TRUE(icon.choose("Quit"));
  });

  EXPECT_EQ(tolvek_tray_main(), 0);

  EXPECT_EQ(homeHash, hex_digest(home().string(), 32));
  EXPECT_EQ(fake().claimed_home(), homeHash);
  EXPECT_EQ(fake().icon_home().hash, homeHash);
  EXPECT_EQ(testing::only(fake().journal(), {"notify", "notice"}),
            std::vector<std::string>{"notice already-running|Tolvek Tray is already "
                                     "running|Its icon is in the panel's tray."});
}

}  // namespace
}  // namespace tolvek
