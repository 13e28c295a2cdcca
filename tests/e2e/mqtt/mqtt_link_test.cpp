// The MQTT link on its own, reading from and publishing to Debian's
// mosquitto broker on 127.0.0.1, watched by a client of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mqtt/mosquitto_link.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/mqtt/test_broker.hpp"

namespace tolvek::testing {
namespace {

using namespace std::chrono_literals;
using platform::MqttClear;
using platform::MqttExit;
using platform::MqttHandover;
using platform::MqttLink;
using platform::MqttListener;
using platform::MqttMessage;

// The handover passes this id and the broker's log is searched for it. If the two differed, a
// check that a log line is absent would pass without proving anything.
const char* const kClient = "link-under-test";

// Keeps a payload's size, not its text, so a flood of messages stays small in memory and an
// oversized one can be told by its size of 0.
struct Heard {
  std::string topic;
  std::size_t size = 0;
  bool retained = false;
};

// Takes what it is passed; hearing `learn_from` makes it want `learnt`, as
// a discovery announcement names a state topic.
class FakeListener : public MqttListener {
 public:
  // With `learn_from` left empty the listener wants no topic beyond its filters.
  explicit FakeListener(std::vector<std::string> filters, std::string learn_from = {},
                        std::string learnt = {})
      : filters_(std::move(filters)),
        learn_from_(std::move(learn_from)),
        learnt_(std::move(learnt)) {}

  std::vector<std::string> filters() const override { return filters_; }

  // The views are copied into a Heard under the lock, because the test's thread polls the list
  // while the link is passing messages on.
  void heard(std::string_view topic, std::string_view payload, bool retained) override {
    std::lock_guard lock(mutex_);
    heard_.push_back({std::string(topic), payload.size(), retained});
    // Replaces the list instead of adding to it, so hearing the same announcement twice still
    // leaves one wanted topic.
    if (!learn_from_.empty() && topic == learn_from_) wanted_ = {learnt_};
  }

  std::vector<std::string> wanted() const override {
    std::lock_guard lock(mutex_);
    return wanted_;
  }

  // Returns a copy taken under the lock, so a caller can count or search a list that no longer
  // changes.
  std::vector<Heard> heard() const {
    std::lock_guard lock(mutex_);
    return heard_;
  }

  // Takes no lock itself: heard() does, and locking this non-recursive mutex twice on one thread
  // is not allowed.
  bool heard_of(const std::string& topic, bool retained) const {
    const auto all = heard();
    return std::any_of(all.begin(), all.end(),
                       [&](const Heard& h) { return h.topic == topic && h.retained == retained; });
  }

  bool heard_of(const std::string& topic) const {
    return heard_of(topic, false) || heard_of(topic, true);
  }

 private:
  const std::vector<std::string> filters_;
  const std::string learn_from_, learnt_;
  // Mutable so that the const readers can lock it. It guards heard_ and wanted_; the fields above
  // are const and need no lock.
  mutable std::mutex mutex_;
  std::vector<Heard> heard_;
  std::vector<std::string> wanted_;
};

// Retained messages left on the broker before the link comes, each seen
// back by the watch so the broker surely holds it.
void seed(TopicWatch& watch, const std::vector<std::pair<std::string, std::string>>& messages) {
  for (const auto& [topic, payload] : messages) {
    // The captures are spelled out because C++17 does not let a lambda capture structured bindings
    // by name alone.
    ASSERT_TRUE(eventually([&, &topic = topic, &payload = payload] {
      // Sends again on each poll until the watch has seen the value, so a message sent too early
      // costs only another round.
      if (watch.latest(topic) != payload) watch.publish_retained(topic, payload);
      return watch.latest(topic) == payload;
    })) << topic;
  }
}

// What the broker retains, as a client that comes now reads it.
std::map<std::string, std::string> retained_now(int port) {
  // A new client gets each topic's present value only. The fixture's long-lived watch would also
  // have live messages and past clears mixed in.
  TopicWatch fresh(port);
  // Its own message comes after everything retained.
  const std::string probe = "probe/" + std::to_string(port);
  std::map<std::string, std::string> out;
  // EXPECT and not ASSERT, since a gtest ASSERT cannot be used in a function that returns a value.
  // On a timeout the failure is recorded and the map may be incomplete.
  EXPECT_TRUE(eventually([&] {
    // Sent without the retain flag, so the probe leaves nothing on the broker for a later call to
    // find.
    fresh.publish(probe, "x");
    return fresh.latest(probe).has_value();
  }));
  for (const auto& [topic, payload] : fresh.latest()) {
    // An empty payload is a clear that passed by while this client was connected, so it does not
    // count as something the broker holds.
    if (topic != probe && !payload.empty()) out[topic] = payload;
  }
  return out;
}

class MqttLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = platform::make_mosquitto_link([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }

  void TearDown() override {
    // Tests that stop the link themselves also reset it, and there is then nothing left to stop
    // here.
    if (link_) {
      EXPECT_TRUE(link_->stop(30, MqttExit::offline));
    }
  }

  // This computer as "pc1" under the prefix "tolvek".
  MqttHandover handover(std::shared_ptr<MqttListener> listener, bool publish = true) {
    // The retained list is filled even when `publish` is false, so the reading-only tests show
    // that the link itself holds those messages back.
    MqttHandover h;
    auto& c = h.connection;
    c.host = "127.0.0.1";
    c.port = broker_.port();
    c.username = TestBroker::kUser;
    c.password = TestBroker::kPassword;
    c.client_id = kClient;
    c.status_topic = "tolvek/pc1/status";
    c.prefix = "tolvek";
    c.name = "pc1";
    h.listener = std::move(listener);
    h.publish = publish;
    // Three messages about the computer and two about sensor S3, which carry its id as a third
    // value. Tests that wait for five retained topics count these.
    h.retained = {{"tolvek/pc1/status", "online"},
                  {"homeassistant/binary_sensor/tolvek_pc1/status/config", "{}"},
                  {"tolvek/pc1/sensors", R"(["S3"])"},
                  {"homeassistant/sensor/tolvek_S3/co2/config", "{}", "S3"},
                  {"tolvek/S3/state", R"({"co2":700})", "S3"}};
    // Gives the topics of a sensor known only by its id: "S1" gives
    // "homeassistant/sensor/tolvek_S1/co2/config" and "tolvek/S1/state". Seeded topics must have
    // the same shape, or the link could not find them to clear.
    h.sensor_topics = [](std::string_view id) {
      return std::vector<std::string>{
          "homeassistant/sensor/tolvek_" + std::string(id) + "/co2/config",
          "tolvek/" + std::string(id) + "/state"};
    };
    return h;
  }

  std::string said() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
  }

  bool connected() { return said().find("connected to") != std::string::npos; }

  TestBroker broker_;
  // Reads the broker's port while being built, so broker_ must stay declared above it.
  TopicWatch watch_{broker_.port()};
  std::unique_ptr<MqttLink> link_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(MqttLinkTest, TheListenerHearsWhatIsUnderItsFiltersButNotTheComputersTopics) {
  // The topics of pc2 match "tolvek/#" and must still be held back. "state/s9" matches no filter
  // and can be heard only by way of "announce/s9".
  seed(watch_, {{"zigbee2mqtt/office", R"({"co2":812})"},
                {"tolvek/pc2/status", "online"},
                {"tolvek/pc2/sensors", R"(["S1"])"},
                {"elsewhere/co2", "900"},
                {"announce/s9", "state/s9"},
                {"state/s9", "455"}});
  auto listener = std::make_shared<FakeListener>(
      std::vector<std::string>{"zigbee2mqtt/+", "tolvek/#", "announce/#"}, "announce/s9",
      "state/s9");
  link_->hand_over(handover(listener));

  // Retained ones; and a topic learnt from one is subscribed, bringing
  // what the broker retains there.
  ASSERT_TRUE(eventually([&] { return listener->heard_of("state/s9", true); })) << said();
  EXPECT_TRUE(listener->heard_of("zigbee2mqtt/office", true));
  // Live ones, in order: a payload of 1 MiB is passed on as an empty one.
  watch_.publish("zigbee2mqtt/big", std::string(1024 * 1024, 'x'));
  watch_.publish("zigbee2mqtt/office", R"({"co2":990})");
  // A sensor's state, unlike a computer's status or list, is passed on. Being sent last, it also
  // marks that the messages before it have had their turn.
  watch_.publish("tolvek/S1/state", R"({"co2":990})");
  ASSERT_TRUE(eventually([&] { return listener->heard_of("tolvek/S1/state", false); }));
  EXPECT_TRUE(listener->heard_of("zigbee2mqtt/office", false));
  const auto all = listener->heard();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const Heard& h) {
    return h.topic == "zigbee2mqtt/big" && h.size == 0;
  }));
  // 65536 bytes is 64 KiB; the payload sent above has 1048576.
  EXPECT_FALSE(std::any_of(all.begin(), all.end(), [](const Heard& h) { return h.size > 65536; }));
  EXPECT_NE(said().find("over 64 KiB are not read"), std::string::npos) << said();
  // The computers' topics (ours among them) and topics under no filter.
  for (const char* topic : {"tolvek/pc2/status", "tolvek/pc2/sensors", "tolvek/pc1/status",
                            "tolvek/pc1/sensors", "elsewhere/co2"}) {
    // Checks both retained and live arrivals. The link publishes pc1's topics itself here, so they
    // could come back to it through "tolvek/#".
    EXPECT_FALSE(listener->heard_of(topic)) << topic;
  }
}

TEST_F(MqttLinkTest, ANewListenerReplacesTheOldAndItsTopicsAreUnsubscribed) {
  seed(watch_, {{"a/announce", "learnt/a"}});
  auto first =
      std::make_shared<FakeListener>(std::vector<std::string>{"a/#"}, "a/announce", "learnt/a");
  link_->hand_over(handover(first));
  ASSERT_TRUE(eventually([&] { return first->heard_of("a/announce", true); })) << said();
  // Hearing the announcement comes before the subscription to "learnt/a" is in place, so the
  // message is repeated until one gets through.
  ASSERT_TRUE(eventually([&] {
    watch_.publish("learnt/a", "1");
    return first->heard_of("learnt/a");
  }));

  auto second = std::make_shared<FakeListener>(std::vector<std::string>{"b/#"});
  link_->hand_over(handover(second));
  // The old filters go before the new ones come.
  ASSERT_TRUE(eventually([&] {
    watch_.publish("b/ping", "1");
    return second->heard_of("b/ping");
  }));
  // Counted only once the second listener hears, when the old subscriptions are gone; from here on
  // the number must not move.
  const std::size_t first_heard = first->heard().size();
  watch_.publish("a/late", "1");
  // Two bytes, where the earlier messages on this topic had one, so the log search below cannot
  // match those.
  watch_.publish("learnt/a", "22");
  watch_.publish("b/last", "1");
  ASSERT_TRUE(eventually([&] { return second->heard_of("b/last"); }));
  EXPECT_EQ(first->heard().size(), first_heard);
  EXPECT_FALSE(second->heard_of("a/late"));
  EXPECT_FALSE(second->heard_of("learnt/a"));
  // Not even sent to us.
  const std::string log = broker_.log();
  // The start of mosquitto's log line for a live QoS 0 message. The log shows what the listener
  // cannot: whether the broker still sent it and the link dropped it.
  const std::string to_us = "Sending PUBLISH to " + std::string(kClient) + " (d0, q0, r0, m0, ";
  EXPECT_EQ(log.find(to_us + "'a/late'"), std::string::npos) << log;
  EXPECT_EQ(log.find(to_us + "'learnt/a', ... (2 bytes)"), std::string::npos) << log;
}

// A previous run published S1 and S2 and listed them; another computer
// online publishes S2 too. Reading only, this one leaves nothing of its
// own and clears what it published, S2's topics once nobody else lists it.
TEST_F(MqttLinkTest, ReadingOnlyLeavesNothingAndClearsWhatTheLastRunListed) {
  // The "someone" config shares the discovery prefix but belongs to no listed sensor, so it must
  // outlast every clear.
  seed(watch_, {{"tolvek/pc1/status", "offline"},
                {"tolvek/pc1/sensors", R"(["S1","S2"])"},
                {"homeassistant/binary_sensor/tolvek_pc1/status/config", "{}"},
                {"homeassistant/sensor/tolvek_S1/co2/config", "{}"},
                {"tolvek/S1/state", R"({"co2":800})"},
                {"homeassistant/sensor/tolvek_S2/co2/config", "{}"},
                {"tolvek/S2/state", R"({"co2":900})"},
                {"tolvek/pc2/status", "online"},
                {"tolvek/pc2/sensors", R"(["S2"])"},
                {"homeassistant/sensor/someone/config", "{}"}});
  auto listener = std::make_shared<FakeListener>(std::vector<std::string>{"zigbee2mqtt/+"});
  MqttHandover h = handover(listener, false);
  h.cleared = {{"homeassistant/binary_sensor/tolvek_pc1/status/config"}};
  link_->hand_over(std::move(h));

  // S1's topics and pc1's status and config are gone already. pc1's list still names both sensors,
  // because S2 is yet to be cleared.
  const std::map<std::string, std::string> while_s2_is_listed = {
      {"homeassistant/sensor/someone/config", "{}"},
      {"homeassistant/sensor/tolvek_S2/co2/config", "{}"},
      {"tolvek/S2/state", R"({"co2":900})"},
      {"tolvek/pc1/sensors", R"(["S1","S2"])"},
      {"tolvek/pc2/sensors", R"(["S2"])"},
      {"tolvek/pc2/status", "online"}};
  ASSERT_TRUE(eventually([&] { return retained_now(broker_.port()) == while_s2_is_listed; }))
      << said();
  // It still reads.
  ASSERT_TRUE(eventually([&] {
    watch_.publish("zigbee2mqtt/office", "{}");
    return listener->heard_of("zigbee2mqtt/office");
  }));

  // Only the status changes: pc2's list goes on naming S2, but a computer that is offline no
  // longer keeps a sensor's topics.
  watch_.publish_retained("tolvek/pc2/status", "offline");
  const std::map<std::string, std::string> at_last = {{"homeassistant/sensor/someone/config", "{}"},
                                                      {"tolvek/pc2/sensors", R"(["S2"])"},
                                                      {"tolvek/pc2/status", "offline"}};
  ASSERT_TRUE(eventually([&] { return retained_now(broker_.port()) == at_last; })) << said();

  // Neither the way out nor a will says anything.
  ASSERT_TRUE(link_->stop(30, MqttExit::offline));
  link_.reset();
  EXPECT_EQ(retained_now(broker_.port()), at_last);
  for (const char* topic : {"tolvek/pc1/status", "tolvek/pc1/sensors", "tolvek/S3/state"}) {
    // The broker's present state would not show a message published and then cleared, so
    // everything the watch saw is searched.
    const auto history = watch_.history(topic);
    EXPECT_EQ(std::count(history.begin(), history.end(), "online"), 0) << topic;
    EXPECT_EQ(std::count(history.begin(), history.end(), R"(["S3"])"), 0) << topic;
    EXPECT_TRUE(history.empty() || history.back().empty() || history.back() == "[]") << topic;
  }
  // mosquitto logs this for a connecting client that brings a will. The log covers all clients, so
  // the test's own must have none either.
  EXPECT_EQ(broker_.log().find("Will message specified"), std::string::npos);
}

TEST_F(MqttLinkTest, PublishingTurnedOffAndOnAtRunTime) {
  auto listener = std::make_shared<FakeListener>(std::vector<std::string>{"zigbee2mqtt/+"});
  link_->hand_over(handover(listener));
  ASSERT_TRUE(eventually([&] { return retained_now(broker_.port()).size() == 5; })) << said();

  link_->hand_over(handover(listener, false));
  ASSERT_TRUE(eventually([&] { return retained_now(broker_.port()).empty(); })) << [&] {
    std::string left;
    for (const auto& [t, p] : retained_now(broker_.port())) left += t + "=" + p + "\n";
    return left + said() + broker_.log();
  }();
  // Taken with publishing already off, so a growing count proves that the subscription outlived
  // the change.
  const std::size_t heard = listener->heard().size();
  ASSERT_TRUE(eventually([&] {
    watch_.publish("zigbee2mqtt/office", "{}");
    return listener->heard().size() > heard;
  }));

  link_->hand_over(handover(listener));
  ASSERT_TRUE(eventually([&] { return retained_now(broker_.port()).size() == 5; })) << said();
  // Killed now, its will would say "offline": the connection has one again.
  EXPECT_EQ(watch_.latest("tolvek/pc1/status"), "online");
}

// A broker sending a thousand messages a second and more delays neither a
// handover nor the way out.
TEST_F(MqttLinkTest, AFloodOfMessagesStarvesNeitherAHandoverNorTheWayOut) {
  auto first = std::make_shared<FakeListener>(std::vector<std::string>{"flood/#"});
  link_->hand_over(handover(first));
  ASSERT_TRUE(eventually([&] {
    watch_.publish("flood/start", "1");
    return first->heard_of("flood/start");
  }));
  std::atomic<bool> flooding = true;
  std::thread flood([&] {
    TopicWatch sender(broker_.port());
    // The limit ends the thread even if the flag is never cleared. Topics repeat after a hundred:
    // i = 250 goes to "flood/50".
    for (int i = 0; flooding && i < 2'000'000; ++i) {
      sender.publish("flood/" + std::to_string(i % 100), std::string(200, 'x'));
      // A pause of at least 1 ms after every second message holds the rate to about 2000 a second.
      if (i % 2 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  // Waits until the flood is well under way, so the handover really happens in the middle of it.
  ASSERT_TRUE(eventually([&] { return first->heard().size() > 2000; })) << said();
  auto second = std::make_shared<FakeListener>(std::vector<std::string>{"flood/#"});
  link_->hand_over(handover(second));
  EXPECT_TRUE(eventually([&] { return second->heard().size() > 100; })) << said();
  // The flood is still running here and through the reset; stopping it sooner would leave the way
  // out untested.
  EXPECT_TRUE(link_->stop(30, MqttExit::offline));
  link_.reset();
  // Must come before the join, which would otherwise wait for the loop to reach its limit.
  flooding = false;
  flood.join();
}

}  // namespace
}  // namespace tolvek::testing
