#include "monitor/co2_indication.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "glance/number_icon.hpp"
#include "monitor/tray_menu.hpp"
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

std::string tip(const std::string& co2) {
  return "tooltip Tolvek Sensor | MAC: AA | RSSI: -71 | Batt: 99% | RH: 45.4% | T: 22.45\u00B0C | "
         "P: 998.25mbar | CO2: " +
         co2 + "ppm";
}

std::string notify(const std::string& title, const std::string& co2) {
  return "notify " + title + "|Increased level of CO2 detected: " + co2 +
         "ppm \nPlease open the windows to ventilate your room";
}

const std::string kGreyTip = std::string("tooltip ") + kGreyTooltip;

class Indication : public testing::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", image("grey"), tray_menu);
  }

  // One indication step with the selected sensor "AA" reading `co2`;
  // returns the facility operations it made.
  Ops step(RecordValue co2) { return step_with(make_table({{"AA", sensor_record(co2)}}), "AA"); }

  Ops step_with(DeviceTable table, std::string selected) {
    dict_devices.store(std::move(table));
    state.store(std::move(selected));
    fake().take_journal();
    apply_indication(testing::monitor_state(), *icon_, images_);
    return fake().take_journal();
  }

  std::unique_ptr<RecordingIcon> icon_;
  IconImages images_{image("grey"),   image("green"),  image("greenyellow"),
                     image("yellow"), image("orange"), image("red")};
};

// Whole numbers beyond 64 bits, as two's complement bytes.
const BigWhole kTwo70{std::string_view("\0\0\0\0\0\0\0\0\x40", 9)};
const BigWhole kMinusTwo70{std::string_view("\0\0\0\0\0\0\0\0\xC0", 9)};

TEST_F(Indication, BandBoundaries) {
  const std::pair<RecordValue, const char*> cases[] = {
      {std::int64_t{700}, "green"},   {std::int64_t{701}, "greenyellow"},
      {700.5, "greenyellow"},         {std::int64_t{1000}, "greenyellow"},
      {std::int64_t{1001}, "yellow"}, {std::int64_t{1400}, "yellow"},
      {std::int64_t{1401}, "orange"}, {2000.0, "orange"},
      {std::int64_t{2000}, "orange"}, {std::int64_t{2001}, "red"},
      {std::int64_t{-5}, "green"},    {kTwo70, "red"},
      {kMinusTwo70, "green"},
  };
  for (const auto& [co2, band] : cases) {
    testing::monitor_state().previous_color() = "grey";
    const Ops ops = step(co2);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0] == "withdraw" ? ops[1] : ops[0], std::string("image ") + band) << band;
    EXPECT_EQ(testing::monitor_state().previous_color(), band);
  }
}

struct Transition {
  const char* name;
  const char* from;
  std::int64_t co2;
  Ops expected;
};

void PrintTo(const Transition& t, std::ostream* os) {
  *os << t.name;
}

class Transitions : public Indication, public ::testing::WithParamInterface<Transition> {};

TEST_P(Transitions, FacilityOperationsInOrder) {
  const Transition& t = GetParam();
  testing::monitor_state().previous_color() = t.from;
  EXPECT_EQ(step(t.co2), t.expected);
}

const std::string kSlight = "Slightly increased level of CO2 detected";
const std::string kIncreased = "Increased level of CO2 detected";
const std::string kHigh = "High level of CO2 detected";
const std::string kCritical = "Critical level of CO2 detected";

const Transition kTransitions[] = {
    // Rising: the band's alert replaces the one shown, after image and menu.
    {"green_to_greenyellow",
     "green",
     800,
     {"image greenyellow", "rebuild", "withdraw", notify(kSlight, "800"), tip("800")}},
    {"green_to_yellow",
     "green",
     1200,
     {"image yellow", "rebuild", "withdraw", notify(kIncreased, "1200"), tip("1200")}},
    {"greenyellow_to_orange",
     "greenyellow",
     1500,
     {"image orange", "rebuild", "withdraw", notify(kHigh, "1500"), tip("1500")}},
    {"yellow_to_orange",
     "yellow",
     1500,
     {"image orange", "rebuild", "withdraw", notify(kHigh, "1500"), tip("1500")}},
    // Red withdraws first, then changes the image.
    {"yellow_to_red",
     "yellow",
     2500,
     {"withdraw", "image red", "rebuild", notify(kCritical, "2500"), tip("2500")}},
    {"green_to_red",
     "green",
     2001,
     {"withdraw", "image red", "rebuild", notify(kCritical, "2001"), tip("2001")}},
    // Falling: image and menu only.
    {"red_to_orange", "red", 1500, {"image orange", "rebuild", tip("1500")}},
    {"orange_to_yellow", "orange", 1200, {"image yellow", "rebuild", tip("1200")}},
    {"yellow_to_greenyellow", "yellow", 800, {"image greenyellow", "rebuild", tip("800")}},
    {"red_to_greenyellow", "red", 800, {"image greenyellow", "rebuild", tip("800")}},
    {"red_to_green", "red", 500, {"image green", "rebuild", tip("500")}},
    {"greenyellow_to_green", "greenyellow", 700, {"image green", "rebuild", tip("700")}},
    // Out of grey: every band above green alerts, green never does.
    {"grey_to_green", "grey", 400, {"image green", "rebuild", tip("400")}},
    {"grey_to_greenyellow",
     "grey",
     701,
     {"image greenyellow", "rebuild", "withdraw", notify(kSlight, "701"), tip("701")}},
    {"grey_to_yellow",
     "grey",
     1001,
     {"image yellow", "rebuild", "withdraw", notify(kIncreased, "1001"), tip("1001")}},
    {"grey_to_orange",
     "grey",
     1500,
     {"image orange", "rebuild", "withdraw", notify(kHigh, "1500"), tip("1500")}},
    {"grey_to_red",
     "grey",
     3000,
     {"withdraw", "image red", "rebuild", notify(kCritical, "3000"), tip("3000")}},
    // A steady band only refreshes the tooltip.
    {"steady_orange", "orange", 1900, {tip("1900")}},
    {"steady_green", "green", 450, {tip("450")}},
};

INSTANTIATE_TEST_SUITE_P(All, Transitions, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Indication, EveryEntryIntoRedAlertsButReturnsToOrangeDoNot) {
  testing::monitor_state().previous_color() = "orange";
  Ops all;
  for (std::int64_t co2 : {2100, 1500, 2200, 1600}) {
    const Ops ops = step(co2);
    all.insert(all.end(), ops.begin(), ops.end());
  }
  EXPECT_EQ(all, (Ops{"withdraw", "image red", "rebuild", notify(kCritical, "2100"), tip("2100"),
                      "image orange", "rebuild", tip("1500"),  //
                      "withdraw", "image red", "rebuild", notify(kCritical, "2200"), tip("2200"),
                      "image orange", "rebuild", tip("1600")}));
}

TEST_F(Indication, NotificationWritesWholeValuesAsDigitsAndRealValuesInShortestForm) {
  testing::monitor_state().previous_color() = "green";
  EXPECT_EQ(step(1500.0)[3], notify(kHigh, "1500.0"));
  testing::monitor_state().previous_color() = "green";
  EXPECT_EQ(step(1500.5)[3], notify(kHigh, "1500.5"));
  testing::monitor_state().previous_color() = "green";
  EXPECT_EQ(step(1e20)[3], notify(kCritical, "1e+20"));
  testing::monitor_state().previous_color() = "green";
  EXPECT_EQ(step(kTwo70)[3], notify(kCritical, "1180591620717411303424"));
}

TEST_F(Indication, WholeValueTooLongToWriteAlertsNothingAndGoesGrey) {
  // 2^14343: its band is clear, its digits are not written.
  static const std::string bytes = std::string(1792, '\0') + "\x01";
  testing::monitor_state().previous_color() = "green";
  EXPECT_EQ(step(BigWhole{bytes}), (Ops{"withdraw", "image red", "rebuild", "image grey", kGreyTip,
                                        "rebuild", "rebuild"}));
}

TEST_F(Indication, FirstCycleWithNothingToShowRunsTheGreyHandlingInFull) {
  ASSERT_EQ(testing::monitor_state().previous_color(), "green");  // the start value
  EXPECT_EQ(step_with(DeviceTable{}, ""), (Ops{"image grey", kGreyTip, "rebuild", "rebuild"}));
  EXPECT_EQ(testing::monitor_state().previous_color(), "grey");
  // Each further grey cycle rebuilds the menu once, so the submenu follows
  // the table.
  EXPECT_EQ(step_with(DeviceTable{}, ""), Ops{"rebuild"});
}

TEST_F(Indication, FreshIconShowsTheStartBandToo) {
  // The colour state says "green" while the icon still shows grey.
  dict_devices.store(make_table({{"AA", sensor_record(std::int64_t{650})}}));
  state.store("AA");
  fake().take_journal();
  apply_indication(testing::monitor_state(), *icon_, images_, /*fresh_icon=*/true);
  EXPECT_EQ(fake().take_journal(), (Ops{"image green", "rebuild", tip("650")}));
  EXPECT_EQ(icon_->image(), "green");
  // From then on green holds steady.
  EXPECT_EQ(step(640), Ops{tip("640")});
}

TEST_F(Indication, NothingToShowGoesGrey) {
  const std::pair<const char*, std::pair<DeviceTable, std::string>> cases[] = {
      {"no selection", {make_table({{"AA", sensor_record(std::int64_t{900})}}), ""}},
      {"selection not in table", {make_table({{"AA", sensor_record(std::int64_t{900})}}), "BB"}},
      {"key differs in case", {make_table({{"AA", sensor_record(std::int64_t{900})}}), "aa"}},
      {"empty record", {make_table({{"AA", {}}}), "AA"}},
      {"last element not a number", {make_table({{"AA", sensor_record(NotANumber{})}}), "AA"}},
  };
  for (const auto& [name, input] : cases) {
    testing::monitor_state().previous_color() = "yellow";
    EXPECT_EQ(step_with(input.first, input.second),
              (Ops{"image grey", kGreyTip, "rebuild", "rebuild"}))
        << name;
  }
}

TEST_F(Indication, SensorLeavingTheTableGoesGreyAndComesBackWithAnAlert) {
  testing::monitor_state().previous_color() = "orange";
  EXPECT_EQ(step_with(make_table({{"BB", sensor_record(std::int64_t{1500})}}), "AA"),
            (Ops{"image grey", kGreyTip, "rebuild", "rebuild"}));
  EXPECT_EQ(step(1500),
            (Ops{"image orange", "rebuild", "withdraw", notify(kHigh, "1500"), tip("1500")}));
}

TEST_F(Indication, UnsummarisableRecordAlertsThenGoesGrey) {
  // The CO2 value is readable but the record is too short for a summary.
  const DeviceTable table = make_table({{"AA", {std::int64_t{1500}}}});
  testing::monitor_state().previous_color() = "yellow";
  const Ops entering{"image orange", "rebuild", "withdraw", notify(kHigh, "1500"),
                     "image grey",   kGreyTip,  "rebuild",  "rebuild"};
  EXPECT_EQ(step_with(table, "AA"), entering);
  EXPECT_EQ(testing::monitor_state().previous_color(), "grey");
  // Entered again from grey in the next cycle, with its alert.
  EXPECT_EQ(step_with(table, "AA"), entering);
}

TEST_F(Indication, FailingFacilityOperationGoesGrey) {
  testing::monitor_state().previous_color() = "green";
  icon_->fail_next("notify");
  EXPECT_EQ(step(1200), (Ops{"image yellow", "rebuild", "withdraw", notify(kIncreased, "1200"),
                             "image grey", kGreyTip, "rebuild", "rebuild"}));
  EXPECT_EQ(testing::monitor_state().previous_color(), "grey");
}

TEST_F(Indication, FailureInsideTheGreyHandlingIsLetOut) {
  icon_->fail_next("image");
  state.store("");
  EXPECT_THROW(apply_indication(testing::monitor_state(), *icon_, images_), std::runtime_error);
  EXPECT_EQ(testing::monitor_state().previous_color(),
            "green");  // the grey handling did not complete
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

class NumberIcon : public Indication {
 protected:
  void SetUp() override {
    Indication::SetUp();
    choose_icon(IconStyle::number);
  }

  Ops grey_step() { return step_with(DeviceTable{}, ""); }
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

// Every new reading may be a new number. The images of numbers gone by are
// let go (each holds pixmaps at every size), so a day of readings does not
// pile them up; the one shown and the one before it may stay.
TEST_F(NumberIcon, LetsGoOfTheImagesOfEarlierNumbers) {
  for (std::int64_t ppm = 500; ppm < 2500; ppm += 10) step(ppm);
  EXPECT_EQ(icon_->image(), number("2490", "red"));
  EXPECT_LE(fake().drawn_images_alive(), 2u);
}

TEST_F(NumberIcon, GreyShowsDashesOnTheGreyTile) {
  step(std::int64_t{900});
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
