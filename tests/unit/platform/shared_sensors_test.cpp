// What the MQTT link decides on its own: which other computers publish a
// sensor (so its topics stay), and that a handover replacing one not yet
// taken keeps its clears.
#include "platform/mqtt/shared_sensors.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvek::platform {
namespace {

using Ids = std::optional<std::vector<std::string>>;

TEST(SharedSensors, TopicsAndListsReadStrictly) {
  EXPECT_EQ(computer_topic("tolvek", "tolvek/pc-1/status")->name, "pc-1");
  EXPECT_TRUE(computer_topic("home/co2", "home/co2/pc/sensors")->sensors);
  // The name must be exactly one non-empty level between the prefix and `status` or `sensors`, and
  // the prefix must end at a slash: `tolvekx` doesn't pass for `tolvek`.
  for (const char* topic : {"tolvek/pc/state", "tolvek//status", "tolvek/status",
                            "tolvekx/pc/status", "tolvek/pc/status/more", "other/pc/status"}) {
    EXPECT_FALSE(computer_topic("tolvek", topic)) << topic;
  }

  const struct {
    const char* payload;
    // An empty list and nullopt differ: the first is a computer that publishes no sensors, the
    // second a payload that can't be read.
    Ids ids;
  } lists[] = {
      {R"([])", std::vector<std::string>{}},
      {R"( ["AA_01", "B-2c"] )", std::vector<std::string>{"AA_01", "B-2c"}},
      {R"(["AA_01",])", std::nullopt},
      {R"(["AA_01")", std::nullopt},
      {R"(["A\"B"])", std::nullopt},
      {R"([""])", std::nullopt},
      {R"(["A"] x)", std::nullopt},
      {R"({"A":1})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& t : lists) EXPECT_EQ(read_sensor_list(t.payload), t.ids) << t.payload;

  std::string long_list = "[";
  // The `<=` makes one entry more than the limit.
  for (std::size_t i = 0; i <= kMaxListedSensors; ++i) long_list += "\"S\",";
  // Turns the last comma into the closing bracket, so that the list isn't refused for a trailing
  // comma instead.
  long_list.back() = ']';
  EXPECT_FALSE(read_sensor_list(long_list));
}

// Each step: a message heard, then whether sensor A's topics must stay.
TEST(SharedSensors, ASensorStaysWhileAnotherComputerOnlineListsIt) {
  // The steps build on each other and can't be reordered. Status and list are remembered
  // separately: a list heard first counts as soon as its computer is online, and after "offline"
  // the old list counts again once "online" returns.
  const struct {
    const char* story;
    const char* topic;
    const char* payload;
    bool a_stays;
  } steps[] = {
      {"our own list counts for nothing", "tolvek/me/sensors", R"(["A"])", false},
      {"listed by a computer not known to be online", "tolvek/pc/sensors", R"(["A","B"])", false},
      {"it comes online", "tolvek/pc/status", "online", true},
      {"another prefix is another world", "flat/pc2/status", "online", true},
      {"it drops A", "tolvek/pc/sensors", R"(["B"])", false},
      {"it lists A again", "tolvek/pc/sensors", R"(["A"])", true},
      {"it goes offline", "tolvek/pc/status", "offline", false},
      {"back online", "tolvek/pc/status", "online", true},
      {"its list is cleared", "tolvek/pc/sensors", "", false},
      {"a list it can't read vouches for nothing", "tolvek/pc/sensors", "[A]", false},
  };
  OtherComputers others;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.story);
    take_computer_message(others, "tolvek", "me", step.topic, step.payload);
    EXPECT_EQ(listed_elsewhere(others, "A"), step.a_stays);
  }
}

TEST(SharedSensors, ClearsDueTakeFreeSensorsFirstAndLeaveListedOnesToWait) {
  OtherComputers others;
  take_computer_message(others, "tolvek", "me", "tolvek/pc/status", "online");
  take_computer_message(others, "tolvek", "me", "tolvek/pc/sensors", R"(["B"])");
  // Each topic with the id of its sensor, or an empty string for this computer's own. The map
  // sorts by topic, and that order remains within each of the two groups in the result.
  const std::map<std::string, std::string> to_clear = {
      {"ha/binary_sensor/tolvek_me/status/config", ""},
      {"ha/sensor/tolvek_A/co2/config", "A"},
      {"ha/sensor/tolvek_B/co2/config", "B"},
      {"tolvek/A/state", "A"},
      {"tolvek/me/status", ""}};
  // Set by each call: true if a sensor's topic was held back. Here it is B's config, because `pc`
  // is online and lists B.
  bool sensors_wait = false;
  EXPECT_EQ(
      clears_due(to_clear, others, true, sensors_wait),
      (std::vector<std::string>{"ha/sensor/tolvek_A/co2/config", "tolvek/A/state",
                                "ha/binary_sensor/tolvek_me/status/config", "tolvek/me/status"}));
  EXPECT_TRUE(sensors_wait);
  // Before the others are known, no sensor's topic goes.
  EXPECT_EQ(
      clears_due(to_clear, others, false, sensors_wait),
      (std::vector<std::string>{"ha/binary_sensor/tolvek_me/status/config", "tolvek/me/status"}));
  EXPECT_TRUE(sensors_wait);
  take_computer_message(others, "tolvek", "me", "tolvek/pc/status", "offline");
  // With `pc` offline nobody else vouches for B, so all five topics go and the flag falls back to
  // false.
  EXPECT_EQ(clears_due(to_clear, others, true, sensors_wait).size(), 5u);
  EXPECT_FALSE(sensors_wait);
}

TEST(SharedSensors, OtherComputersAreBounded) {
  OtherComputers others;
  // Ten more names than may be kept, so that messages from ever new names can't make the map grow
  // without end.
  for (std::size_t i = 0; i < kMaxOtherComputers + 10; ++i) {
    take_computer_message(others, "t", "me", "t/pc" + std::to_string(i) + "/status", "online");
  }
  EXPECT_EQ(others.by_name.size(), kMaxOtherComputers);
  // One that says nothing but "offline" isn't kept at all.
  OtherComputers quiet;
  // False here goes with nothing having been stored: an unknown computer that is offline has no
  // say in any sensor.
  EXPECT_FALSE(take_computer_message(quiet, "t", "me", "t/pc/status", "offline"));
  EXPECT_TRUE(quiet.by_name.empty());
}

// The host stands for the broker: merge_handover() is expected to drop earlier clears when it
// differs.
MqttHandover handover(const char* host, std::vector<MqttClear> cleared,
                      std::vector<MqttMessage> retained = {}) {
  MqttHandover h;
  h.connection.host = host;
  h.cleared = std::move(cleared);
  h.retained = std::move(retained);
  return h;
}

// A section removed while the link's thread is stuck (a name lookup that
// takes its time): the next handovers replace the one that asked for the
// clear before the thread takes any.
TEST(SharedSensors, APendingHandoverKeepsItsClears) {
  const MqttClear config{"ha/sensor/tolvek_B/co2/config", "B"};
  const MqttClear state{"tolvek/B/state", "B"};
  const struct {
    const char* story;
    MqttHandover next;
    // Clears of the newer handover come first, followed by the older ones it doesn't repeat. A
    // topic that the newer one publishes again loses its clear, which could otherwise wipe the
    // fresh state.
    std::vector<MqttClear> cleared;
  } cases[] = {
      {"a later handover with nothing to clear", handover("broker", {}), {config, state}},
      {"one that clears one of them too", handover("broker", {state}), {state, config}},
      {"one that publishes the state again",
       handover("broker", {}, {{"tolvek/B/state", "{}", "B"}}),
       {config}},
      {"one for another broker: nothing of the old one's", handover("other", {}), {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.story);
    std::optional<MqttHandover> pending;
    // Nothing is pending yet, so this handover is simply taken; the merge that matters is the next
    // one.
    merge_handover(pending, handover("broker", {config, state}));
    merge_handover(pending, t.next);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->cleared, t.cleared);
    // Apart from the clears carried over, the newer handover counts, its connection included.
    EXPECT_EQ(pending->connection.host, t.next.connection.host);
  }
}

}  // namespace
}  // namespace tolvek::platform
