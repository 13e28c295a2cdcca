#include "monitor/alerts/alert_policy.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "monitor/co2_indication.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "tests/support/program_fixture.hpp"

namespace tolvek {
namespace {

using Ops = std::vector<std::string>;
using testing::make_table;
using testing::RecordingIcon;
using testing::sensor_record;

const std::string kSlight = "Slightly increased level of CO2 detected";
const std::string kIncreased = "Increased level of CO2 detected";
const std::string kHigh = "High level of CO2 detected";
const std::string kCritical = "Critical level of CO2 detected";

// `room`: the sensor's name, "" for none.
std::string notify(const std::string& title, const std::string& co2, const std::string& room = "") {
  return "notify " + title + "|Increased level of CO2 detected" + (room.empty() ? "" : " in ") +
         room + ": " + co2 + "ppm \nPlease open the windows to ventilate your room";
}

std::string critical(const std::string& co2) {
  return "notify critical " + notify(kCritical, co2).substr(7);
}

std::string recovered(const std::string& co2, const std::string& room = "") {
  return "notify CO2 level back to normal|CO2 level " + (room.empty() ? "" : "in " + room + " ") +
         "is back to " + co2 + "ppm \nYou can close the windows";
}

// The operations of the usual transitions, without the tooltip.
std::string title_of(const std::string& band) {
  if (band == "greenyellow") return kSlight;
  if (band == "yellow") return kIncreased;
  if (band == "orange") return kHigh;
  return kCritical;
}
Ops rise(const std::string& band, const std::string& co2, const std::string& room = "") {
  if (band == "red") return {"withdraw", "image red", "rebuild", notify(kCritical, co2, room)};
  return {"image " + band, "rebuild", "withdraw", notify(title_of(band), co2, room)};
}
Ops fall(const std::string& band) {
  return {"image " + band, "rebuild"};
}
Ops join(std::initializer_list<Ops> parts) {
  Ops all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// The operations on the icon of the room of sensor `key`.
Ops in(const std::string& key, Ops ops) {
  for (auto& op : ops) op = "[tolvek-tray-" + key + "] " + op;
  return ops;
}
const Ops kSteady{};
const Ops kToGrey{"image grey", "rebuild", "rebuild"};
const Ops kStillGrey{"rebuild"};
// NaN and infinities are green, but no summary line can be made of them.
const Ops kNoNumber{"image green", "rebuild", "image grey", "rebuild", "rebuild"};
constexpr double kInf = std::numeric_limits<double>::infinity();

// One monitor cycle of a story.
struct Step {
  double at;                       // seconds from the story's start
  std::optional<RecordValue> co2;  // none: the sensor is gone
  Ops ops;                         // facility operations, tooltips left out
  const char* user = nullptr;      // chosen before the cycle: "mute", "unmute", "button"
  std::optional<AlertSettings> now = std::nullopt;  // settings file changed before the cycle
  const char* snooze = nullptr;  // the snooze item's label after the cycle ("" none)
  // With an icon for each room: the second sensor, "BB" (none: gone), and
  // the room whose icon the user's choice is made on.
  std::optional<RecordValue> co2_b = std::nullopt;
  const char* on = nullptr;
};

struct Story {
  const char* name;
  AlertSettings alerts;
  const char* from;  // the colour state before the first cycle
  int start_minute;  // local time of day at the start
  std::vector<Step> steps;
  const char* room = "";  // the name of the sensor in its [Sensor AA] section
  // sensor = each, with [Sensor AA] "Bedroom" and [Sensor BB] "Office"
  bool each = false;
};

void PrintTo(const Story& s, std::ostream* os) {
  *os << s.name;
}

AlertSettings with(void (*change)(AlertSettings&)) {
  AlertSettings a;
  change(a);
  return a;
}

platform::ImagePtr image(const char* name) {
  return std::make_shared<const platform::Image>(platform::Image{name});
}

class AlertStories : public testing::ProgramTest, public ::testing::WithParamInterface<Story> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    icon_ = std::make_unique<RecordingIcon>("Tolvek Tray", image("grey"), tray_menu);
    state.store("AA");
  }

  // The label between the readings line and "Select sensor" (or, on a
  // room's icon, "Quit"); "" when none.
  std::string snooze_label(const RecordingIcon& icon) const {
    const auto items = labels(icon.menu());
    for (std::size_t i = 1; i + 1 < items.size(); ++i) {
      if (items[i].find("ute") != std::string::npos) return items[i];
    }
    return "";
  }

  std::unique_ptr<RecordingIcon> icon_;
  IconImages images_{image("grey"),   image("green"),  image("greenyellow"),
                     image("yellow"), image("orange"), image("red")};
};

TEST_P(AlertStories, OperationsOfEachCycle) {
  const Story& story = GetParam();
  Settings options;
  options.alerts = story.alerts;
  if (*story.room) options.sensors = {{"AA", story.room}};
  if (story.each) {
    options.display.sensor = FollowedSensor::each;
    options.sensors = {{"AA", "Bedroom"}, {"BB", "Office"}};
  }
  settings.store(options);
  testing::monitor_state().previous_color() = story.from;
  // A zone an hour east of UTC: the quiet hours are local.
  constexpr std::int64_t kDay = 1'765'756'800;  // a midnight, UTC
  fake().set_local_time(kDay + story.start_minute * 60 - 3600, 3600);
  const double start = fake().now();

  for (std::size_t i = 0; i < story.steps.size(); ++i) {
    const Step& step = story.steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.at) + " s");
    fake().advance(start + step.at - fake().now());
    if (step.now) {
      options.alerts = *step.now;
      settings.store(options);
    }
    DeviceTable table;
    if (step.co2) table.set("AA", sensor_record(*step.co2));
    if (step.co2_b) table.set("BB", sensor_record(*step.co2_b));
    dict_devices.store(std::move(table));
    fake().take_journal();
    if (step.user) {
      RecordingIcon* on =
          step.on ? icon_->room(std::string("tolvek-tray-") + step.on) : icon_.get();
      ASSERT_NE(on, nullptr);
      const std::string user = step.user;
      if (user == "button") {
        EXPECT_EQ(on->notification_action(), "mute|Mute for 1 hour");
        EXPECT_TRUE(on->invoke_notification_action());
      } else {
        EXPECT_TRUE(on->choose(user == "mute" ? "Mute alerts" : "(unmute)"));
      }
    }
    apply_indication(testing::monitor_state(), *icon_, images_);
    Ops ops;
    for (auto& op : fake().take_journal()) {
      const auto room_end = op.starts_with("[") ? op.find("] ") + 2 : 0;
      if (op.starts_with("room ") || op.compare(room_end, 8, "tooltip ") == 0) continue;
      ops.push_back(std::move(op));
    }
    EXPECT_EQ(ops, step.ops);
    if (!options.alerts.snooze) {
      EXPECT_EQ(icon_->notification_action(), "");
    }
    if (step.snooze) {
      if (!story.each) {
        EXPECT_EQ(snooze_label(*icon_), step.snooze);
      }
      // Every room's icon says the same.
      for (const auto& id : icon_->room_ids())
        EXPECT_EQ(snooze_label(*icon_->room(id)), step.snooze);
    }
  }
}

// Without settings every transition between the colour states, grey
// included, does exactly what it always did.
const std::vector<Story> kDefaultTransitions = [] {
  struct Row {
    const char* from;
    std::optional<std::int64_t> co2;
    Ops ops;
  };
  const Row rows[] = {
      {"grey", std::nullopt, kStillGrey},
      {"grey", 500, fall("green")},
      {"grey", 800, rise("greenyellow", "800")},
      {"grey", 1200, rise("yellow", "1200")},
      {"grey", 1500, rise("orange", "1500")},
      {"grey", 2500, rise("red", "2500")},
      {"green", std::nullopt, kToGrey},
      {"green", 500, kSteady},
      {"green", 800, rise("greenyellow", "800")},
      {"green", 1200, rise("yellow", "1200")},
      {"green", 1500, rise("orange", "1500")},
      {"green", 2500, rise("red", "2500")},
      {"greenyellow", std::nullopt, kToGrey},
      {"greenyellow", 500, fall("green")},
      {"greenyellow", 800, kSteady},
      {"greenyellow", 1200, rise("yellow", "1200")},
      {"greenyellow", 1500, rise("orange", "1500")},
      {"greenyellow", 2500, rise("red", "2500")},
      {"yellow", std::nullopt, kToGrey},
      {"yellow", 500, fall("green")},
      {"yellow", 800, fall("greenyellow")},
      {"yellow", 1200, kSteady},
      {"yellow", 1500, rise("orange", "1500")},
      {"yellow", 2500, rise("red", "2500")},
      {"orange", std::nullopt, kToGrey},
      {"orange", 500, fall("green")},
      {"orange", 800, fall("greenyellow")},
      {"orange", 1200, fall("yellow")},
      {"orange", 1500, kSteady},
      {"orange", 2500, rise("red", "2500")},
      {"red", std::nullopt, kToGrey},
      {"red", 500, fall("green")},
      {"red", 800, fall("greenyellow")},
      {"red", 1200, fall("yellow")},
      {"red", 1500, fall("orange")},
      {"red", 2500, kSteady},
  };
  std::vector<Story> stories;
  for (const auto& row : rows) {
    stories.push_back({row.from, AlertSettings{}, row.from, 12 * 60, {{0, row.co2, row.ops}}});
  }
  return stories;
}();

std::string story_name(const Story& s) {
  std::string name = s.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Default, AlertStories, ::testing::ValuesIn(kDefaultTransitions),
                         [](const auto& info) {
                           const Story& s = info.param;
                           const auto& co2 = s.steps[0].co2;
                           return story_name(s) + "_to_" +
                                  (co2 ? std::to_string(std::get<std::int64_t>(*co2))
                                       : std::string("grey"));
                         });

const Story kStories[] = {
    {"custom levels",
     with([](AlertSettings& a) {
       a.levels = {600, 800, 1000, 1200};
     }),
     "green",
     12 * 60,
     {{0, 650, rise("greenyellow", "650")},
      {5, 1100, rise("orange", "1100")},
      {10, 900, fall("yellow")},
      {15, 1250, rise("red", "1250")},
      {20, 1200, fall("orange")}}},

    {"levels changed in the file apply in the next cycle",
     AlertSettings{},
     "green",
     12 * 60,
     {{0, 1100, rise("yellow", "1100")},
      {5, 1100, rise("orange", "1100"), nullptr, with([](AlertSettings& a) {
         a.levels = {700, 900, 1050, 2000};
       })},
      {10, 1100, kSteady},
      {15, 1100, fall("yellow"), nullptr, AlertSettings{}}}},

    {"hysteresis keeps a wobbling level in its band",
     with([](AlertSettings& a) { a.hysteresis = 50; }),
     "greenyellow",
     12 * 60,
     {{0, 1001, rise("yellow", "1001")},
      {5, 990, kSteady},
      {10, 1003, kSteady},
      {15, 951, kSteady},
      {20, 950, fall("greenyellow")},
      {25, 999, kSteady},
      {30, 2500, rise("red", "2500")},
      {35, 1960, kSteady},
      {40, 1380, fall("yellow")}}},

    {"quiet hours over midnight hold the alert back until they end",
     with([](AlertSettings& a) {
       a.quiet = QuietHours{22 * 60, 7 * 60};
     }),
     "green",
     21 * 60 + 50,
     {{0, 800, rise("greenyellow", "800")},
      // 22:00, the start included: the alert shown stays.
      {10 * 60, 1200, fall("yellow")},
      {3 * 3600, 1500, fall("orange")},
      {5 * 3600, 2500, fall("red")},
      {6 * 3600, 1500, fall("orange")},
      {9 * 3600 + 9 * 60, 1500, kSteady},
      // 07:00, the end excluded: the band the level is in alerts, once.
      {9 * 3600 + 10 * 60, 1500, {"withdraw", notify(kHigh, "1500")}},
      {9 * 3600 + 15 * 60, 1500, kSteady},
      // The next night alerts only once the level rises.
      {24 * 3600 + 10 * 60, 1500, kSteady},
      {24 * 3600 + 20 * 60, 2500, fall("red")}}},

    {"quiet hours end after the level fell back to green",
     with([](AlertSettings& a) {
       a.quiet = QuietHours{13 * 60, 14 * 60};
     }),
     "green",
     13 * 60,
     {{0, 1500, fall("orange")}, {1800, 650, fall("green")}, {3600, 650, kSteady}}},

    {"mute from the menu and from the alert's button",
     with([](AlertSettings& a) { a.snooze = true; }),
     "green",
     12 * 60,
     {{0, 1200, rise("yellow", "1200"), nullptr, std::nullopt, "Mute alerts for 1 hour"},
      {5, 1200, {"withdraw", "rebuild"}, "mute", std::nullopt, "Alerts muted until 13:00 (unmute)"},
      {10, 1500, fall("orange")},
      {15,
       1500,
       {"rebuild", "withdraw", notify(kHigh, "1500")},
       "unmute",
       std::nullopt,
       "Mute alerts for 1 hour"},
      {20 * 60,
       1500,
       {"withdraw", "rebuild"},
       "button",
       std::nullopt,
       "Alerts muted until 13:20 (unmute)"},
      {30 * 60, 2500, fall("red")},
      {80 * 60 - 5, 2500, kSteady},
      // The hour is up: the item changes back and the alert held is raised.
      {80 * 60,
       2500,
       {"rebuild", "withdraw", notify(kCritical, "2500")},
       nullptr,
       std::nullopt,
       "Mute alerts for 1 hour"}}},

    {"snooze turned on and off in the file",
     AlertSettings{},
     "green",
     12 * 60,
     {{0, 500, kSteady, nullptr, std::nullopt, ""},
      {5,
       500,
       {"rebuild"},
       nullptr,
       with([](AlertSettings& a) { a.snooze = true; }),
       "Mute alerts for 1 hour"},
      {10, 500, {"withdraw", "rebuild"}, "mute", std::nullopt, "Alerts muted until 13:00 (unmute)"},
      // Off again: the mute ends with it, and alerts show at once.
      {15, 500, {"rebuild"}, nullptr, AlertSettings{}, ""},
      {20, 1200, rise("yellow", "1200")}}},

    {"recovery told once per alert",
     with([](AlertSettings& a) { a.recovery = true; }),
     "green",
     12 * 60,
     {{0, 1500, rise("orange", "1500")},
      {5, 900, fall("greenyellow")},
      {10, 601, fall("green")},
      {15, 600, {"withdraw", recovered("600")}},
      {20, 580, kSteady},
      {25, 650, kSteady},
      {30, 590, kSteady},
      {35, 800, rise("greenyellow", "800")},
      {40, 500, join({fall("green"), {"withdraw", recovered("500")}})}}},

    {"recovery in the quiet hours is not told later",
     with([](AlertSettings& a) {
       a.recovery = true;
       a.recovery_level = 800;
       a.quiet = QuietHours{22 * 60, 7 * 60};
     }),
     "green",
     21 * 60 + 55,
     {{0, 1500, rise("orange", "1500")},
      {10 * 60, 750, join({fall("greenyellow"), {"withdraw"}})},
      {9 * 3600 + 600, 750, kSteady}}},

    {"a value that is no number is no reading",
     with([](AlertSettings& a) {
       a.recovery = true;
       a.repeat = 10;
       a.quiet = QuietHours{12 * 60, 12 * 60 + 10};
     }),
     "green",
     11 * 60 + 59,
     {{0, 2500, rise("red", "2500")},
      // The repeat falls due in the quiet hours and is held back.
      {600, 2500, kSteady},
      // They are over, but the held alert waits for a reading.
      {660, kInf, kToGrey},
      // Neither is back to normal.
      {665, -kInf, kNoNumber},
      {670, std::nan(""), kNoNumber},
      {675, 500, join({fall("green"), {"withdraw", recovered("500")}})}}},

    {"a named sensor's alerts, repeats and recovery name its room",
     with([](AlertSettings& a) {
       a.recovery = true;
       a.repeat = 10;
       a.quiet = QuietHours{12 * 60 + 20, 12 * 60 + 30};
     }),
     "green",
     12 * 60,
     {{0, 1500, rise("orange", "1500", "Bedroom")},
      {600, 2500, rise("red", "2500", "Bedroom")},
      {1200, 2500, kSteady},
      // The repeat held back in the quiet hours is raised when they end.
      {1800, 2500, {"withdraw", notify(kCritical, "2500", "Bedroom")}},
      {1805, 580, join({fall("green"), {"withdraw", recovered("580", "Bedroom")}})}},
     "Bedroom"},

    {"repeat every ten minutes while the band holds",
     with([](AlertSettings& a) { a.repeat = 10; }),
     "green",
     12 * 60,
     {{0, 1200, rise("yellow", "1200")},
      {300, 1250, kSteady},
      {600, 1300, {"withdraw", notify(kIncreased, "1300")}},
      {900, 1300, kSteady},
      {1200, 1350, {"withdraw", notify(kIncreased, "1350")}},
      {1500, 900, fall("greenyellow")},
      {2400, 950, kSteady},
      {2405, 1100, rise("yellow", "1100")}}},

    {"urgent red: every red alert goes out critical, with its button",
     with([](AlertSettings& a) {
       a.urgent = UrgentAlerts::red;
       a.repeat = 10;
       a.snooze = true;
     }),
     "green",
     12 * 60,
     {{0, 1500, rise("orange", "1500")},
      {5, 2500, {"withdraw", "image red", "rebuild", critical("2500")}},
      {605, 2500, {"withdraw", critical("2500")}},
      {610, 2500, {"withdraw", "rebuild"}, "button"},
      // Held back by the mute, raised when it ends.
      {610 + 3600, 2500, {"rebuild", "withdraw", critical("2500")}},
      {615 + 3600, 1500, fall("orange")}}},
};

// With an icon for each room, each room's sensor has its own bands and
// alerts; the quiet hours and the mute are everyone's. Every room's menu
// shows each room's band, so one room's change rebuilds the menus that
// were not rebuilt after it.
const Story kRoomStories[] = {
    {"two rooms with bands and alerts of their own",
     AlertSettings{},
     "green",
     12 * 60,
     {{0, 500, join({in("AA", fall("green")), in("BB", fall("green")), in("AA", {"rebuild"})}),
       nullptr, std::nullopt, nullptr, 500},
      {5, 1500, join({in("AA", rise("orange", "1500", "Bedroom")), in("BB", {"rebuild"})}), nullptr,
       std::nullopt, nullptr, 500},
      {10, 1500, join({in("BB", rise("yellow", "1200", "Office")), in("AA", {"rebuild"})}), nullptr,
       std::nullopt, nullptr, 1200},
      // Red withdraws the bedroom's alert only.
      {15, 2500, join({in("AA", rise("red", "2500", "Bedroom")), in("BB", {"rebuild"})}), nullptr,
       std::nullopt, nullptr, 1200},
      {20, 2500, join({in("BB", kToGrey), in("AA", {"rebuild"})}), nullptr, std::nullopt, nullptr,
       std::nullopt},
      {25, 500,
       join({in("AA", fall("green")), in("BB", rise("greenyellow", "800", "Office")),
             in("AA", {"rebuild"})}),
       nullptr, std::nullopt, nullptr, 800}},
     "",
     true},

    {"one room's recovery withdraws only its own alert",
     with([](AlertSettings& a) { a.recovery = true; }),
     "green",
     12 * 60,
     {{0, 1500,
       join({in("AA", rise("orange", "1500", "Bedroom")),
             in("BB", rise("yellow", "1200", "Office")), in("AA", {"rebuild"})}),
       nullptr, std::nullopt, nullptr, 1200},
      {5, 500,
       join({in("AA", join({fall("green"), {"withdraw", recovered("500", "Bedroom")}})),
             in("BB", {"rebuild"})}),
       nullptr, std::nullopt, nullptr, 1200}},
     "",
     true},

    {"a mute from one room's icon and the quiet hours hold every room's alerts",
     with([](AlertSettings& a) {
       a.snooze = true;
       a.quiet = QuietHours{12 * 60 + 10, 12 * 60 + 20};
     }),
     "green",
     12 * 60,
     {{0, 1200,
       join({in("AA", rise("yellow", "1200", "Bedroom")), in("BB", fall("green")),
             in("AA", {"rebuild"})}),
       nullptr, std::nullopt, "Mute alerts for 1 hour", 500},
      {5,
       1200,
       {"[tolvek-tray-BB] withdraw", "[tolvek-tray-AA] withdraw", "[tolvek-tray-BB] rebuild",
        "[tolvek-tray-AA] rebuild"},
       "mute",
       std::nullopt,
       "Alerts muted until 13:00 (unmute)",
       500,
       "BB"},
      {10, 1200, join({in("BB", fall("orange")), in("AA", {"rebuild"})}), nullptr, std::nullopt,
       nullptr, 1500},
      {15, 1200,
       join({{"[tolvek-tray-AA] rebuild", "[tolvek-tray-BB] rebuild"},
             in("BB", {"withdraw", notify(kHigh, "1500", "Office")})}),
       "unmute", std::nullopt, "Mute alerts for 1 hour", 1500, "AA"},
      {10 * 60, 2500, join({in("AA", fall("red")), in("BB", fall("red")), in("AA", {"rebuild"})}),
       nullptr, std::nullopt, nullptr, 2500},
      // The end of the quiet hours raises what each room held back.
      {20 * 60, 2500,
       join({in("AA", {"withdraw", notify(kCritical, "2500", "Bedroom")}),
             in("BB", {"withdraw", notify(kCritical, "2500", "Office")})}),
       nullptr, std::nullopt, nullptr, 2500}},
     "",
     true},
};

INSTANTIATE_TEST_SUITE_P(Rooms, AlertStories, ::testing::ValuesIn(kRoomStories),
                         [](const auto& info) { return story_name(info.param); });

INSTANTIATE_TEST_SUITE_P(Options, AlertStories, ::testing::ValuesIn(kStories),
                         [](const auto& info) { return story_name(info.param); });

}  // namespace
}  // namespace tolvek
