#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "glance/number_icon.hpp"
#include "monitor/co2_indication.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using testing::make_table;
using testing::only;
using testing::RecordingIcon;
using testing::sensor_record;

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

// The fake facility names a drawn image after its 16 px picture.
std::string number(const char* text, const char* band) {
  return testing::pixels_name(glance::render_number_icon(text, band, 16));
}

void choose_icon(IconStyle style) {
  Settings s;
  s.display.icon = style;
  settings.store(s);
}

class NumberIcon : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    choose_icon(IconStyle::number);
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", image("grey"), menu_generator);
  }

  // One indication step; the facility operations it made.
  Ops step(RecordValue co2) {
    dict_devices.store(make_table({{"AA", sensor_record(co2)}}));
    state.store("AA");
    return grey_step();
  }

  Ops grey_step() {
    fake().take_journal();
    apply_indication(*icon_, images_);
    return fake().take_journal();
  }

  std::unique_ptr<RecordingIcon> icon_;
  IconImages images_{image("grey"),   image("green"),  image("greenyellow"),
                     image("yellow"), image("orange"), image("red")};
};

TEST_F(NumberIcon, ShowsTheWholePartOnTheBandsTile) {
  const BigWhole two70{std::string_view("\0\0\0\0\0\0\0\0\x40", 9)};
  const BigWhole minus_two70{std::string_view("\0\0\0\0\0\0\0\0\xC0", 9)};
  const struct {
    RecordValue co2;
    const char* text;
    const char* band;
  } cases[] = {
      {std::int64_t{650}, "650", "green"},
      {1500.9, "1500", "orange"},
      {-0.5, "0", "green"},
      {std::int64_t{-40}, "0", "green"},
      {minus_two70, "0", "green"},
      {std::int64_t{9999}, "9999", "red"},
      {12'999.99, "12k", "red"},
      {std::int64_t{99'999}, "99k", "red"},
      {std::int64_t{100'000}, "99k+", "red"},
      {two70, "99k+", "red"},
      // No summary line for NaN: grey.
      {std::nan(""), "--", "grey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    step(c.co2);
    EXPECT_EQ(icon_->image(), number(c.text, c.band));
  }
}

// Within one band the icon follows the value; an unchanged value, or one
// with the same whole part, touches nothing, and a value seen before is not
// drawn again.
TEST_F(NumberIcon, ChangesWithTheValueAndOnlyThen) {
  const std::string n900 = number("900", "greenyellow"), n950 = number("950", "greenyellow");
  EXPECT_EQ(only(step(std::int64_t{900}), {"draw", "image"}),
            (Ops{"draw " + n900, "image " + n900}));
  EXPECT_EQ(only(step(std::int64_t{900}), {"draw", "image"}), Ops{});
  EXPECT_EQ(only(step(900.9), {"draw", "image"}), Ops{});
  const Ops to950 = step(std::int64_t{950});
  // Same band: no menu rebuild and no notification, only the image.
  EXPECT_EQ(to950, (Ops{"draw " + n950, "image " + n950, testing::only(to950, {"tooltip"})[0]}));
  EXPECT_EQ(only(step(std::int64_t{900}), {"draw", "image"}), (Ops{"image " + n900}));
}

TEST_F(NumberIcon, GreyShowsDashesOnTheGreyTile) {
  step(std::int64_t{900});
  state.store("");
  EXPECT_EQ(only(grey_step(), {"image"}), (Ops{"image " + number("--", "grey")}));
  EXPECT_EQ(only(grey_step(), {"image"}), Ops{});
}

// The settings file may change while the program runs: the next cycle shows
// the chosen style without waiting for a change of band.
TEST_F(NumberIcon, FollowsAChangeOfTheOptionInTheNextCycle) {
  choose_icon(IconStyle::gauge);
  EXPECT_EQ(only(step(std::int64_t{900}), {"image"}), (Ops{"image greenyellow"}));
  EXPECT_EQ(only(step(std::int64_t{950}), {"image"}), Ops{});
  choose_icon(IconStyle::number);
  EXPECT_EQ(only(step(std::int64_t{950}), {"image"}),
            (Ops{"image " + number("950", "greenyellow")}));
  choose_icon(IconStyle::gauge);
  EXPECT_EQ(only(step(std::int64_t{950}), {"image"}), (Ops{"image greenyellow"}));
  EXPECT_EQ(only(step(std::int64_t{950}), {"image"}), Ops{});

  state.store("");
  grey_step();
  choose_icon(IconStyle::number);
  EXPECT_EQ(only(grey_step(), {"image"}), (Ops{"image " + number("--", "grey")}));
  choose_icon(IconStyle::gauge);
  EXPECT_EQ(only(grey_step(), {"image"}), (Ops{"image grey"}));
}

// A failed image change is tried again in the next cycle.
TEST_F(NumberIcon, RetriesAFailedImageChange) {
  step(std::int64_t{900});
  icon_->fail_next("image");
  step(std::int64_t{950});
  EXPECT_EQ(only(step(std::int64_t{950}), {"image"}),
            (Ops{"image " + number("950", "greenyellow")}));
}

}  // namespace
}  // namespace tolvek
