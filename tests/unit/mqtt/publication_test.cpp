// Which sensors are published, what the broker should hold, and what is
// cleared when that changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "devicedata/sensor_id.hpp"
#include "mqtt/publication.hpp"

namespace tolvek {
namespace {

using Sensors = std::vector<PublishedSensor>;

// Reduces sensors to their keys in order, so a comparison checks both membership and order but
// leaves out the kind, which has a check of its own.
std::vector<std::string> keys(const Sensors& sensors) {
  std::vector<std::string> out;
  for (const auto& s : sensors) out.push_back(s.key);
  return out;
}

// Settings whose publishes() is true: apart from the mode, the host is all that sets `mqtt` here
// apart from a default MqttSettings, which publishes nothing. The keys come by value so that the
// loop can move them into the sections.
Settings with_sections(std::vector<std::string> section_keys, PublishedSensors mode) {
  Settings s;
  s.mqtt.host = "broker";
  s.mqtt.sensors = mode;
  for (auto& key : section_keys) s.sensors.push_back({std::move(key), "", true});
  return s;
}

TEST(PublishedSensors, WhichAndInWhatOrder) {
  const PublishedSensor a{"A", false}, b{"B", true}, c{"C", false};
  const struct {
    const char* story;
    Settings settings;
    const char* selected;
    // What can be read now, in table order; `before` is the set the last call gave. A key can
    // stand in both, in one, or in neither, like the section X below.
    Sensors readable;
    Sensors before;
    std::vector<std::string> expected;
  } cases[] = {
      {"named: the sections in their order, those heard",
       with_sections({"C", "X", "A"}, PublishedSensors::named),
       "B",
       {a, b, c},
       {},
       {"C", "A"}},
      {"named without sections: the selected sensor",
       with_sections({}, PublishedSensors::named),
       "B",
       {a, b, c},
       {},
       {"B"}},
      {"named without sections, nothing followed",
       with_sections({}, PublishedSensors::named),
       "",
       {a, b},
       {},
       {}},
      {"a scan that misses a sensor keeps it",
       with_sections({"A", "B"}, PublishedSensors::named),
       "",
       {b},
       {a, b},
       {"A", "B"}},
      {"a section taken away takes it off",
       with_sections({"B"}, PublishedSensors::named),
       "",
       {a, b},
       {a, b},
       {"B"}},
      {"all: the ones before keep their place, new ones after",
       with_sections({"A"}, PublishedSensors::all),
       "",
       {c, a, b},
       {b},
       {"B", "C", "A"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.story);
    // The time is 0 throughout, so nothing is old enough to be forgotten and only mode, sections
    // and selection decide. In the last row B comes first because it was there before, then C and
    // A in the order they were read; the section A gives no precedence under `all`.
    EXPECT_EQ(keys(published_sensors(t.settings, t.selected, t.readable, t.before, 0)), t.expected);
  }

  // The kind is the latest one heard; while unheard, the last one known.
  const auto kinds = published_sensors(with_sections({"A", "B"}, PublishedSensors::named), "",
                                       {{"A", true}}, {{"A", false}, {"B", true}}, 0);
  // Whole sensors are compared here, not keys. A was known as false and is heard as true, so true
  // wins; B isn't readable, so its true is carried over from `before`.
  EXPECT_EQ(kinds, (Sensors{{"A", true}, {"B", true}}));
}

// Sensors read from the broker are another publisher's: never published
// back, under either mode, and the sections of such sensors don't count as
// named ones.
TEST(PublishedSensors, NeverWhatCameFromTheBroker) {
  // Builds both sorts of section: those of `data_file` leave `mqtt` as it is, those of `broker`
  // get a topic there, which marks them as read from the broker.
  const auto with_broker = [](PublishedSensors mode, std::vector<std::string> data_file,
                              std::vector<std::string> broker) {
    Settings s = with_sections(std::move(data_file), mode);
    for (auto& key : broker) {
      SensorSection section{std::move(key), "", true};
      // Reads the key from the section, not from `key`, which was moved from on the line above.
      section.mqtt = "home/" + section.key;
      s.sensors.push_back(std::move(section));
    }
    return s;
  };
  // `office` has a broker section in most rows, while the announced sensor has no section in any
  // of them and can be recognised only by the keys passed in `heard`.
  const PublishedSensor a{"A", false}, b{"B", false}, office{"office", false},
      announced{"0x00158d0001", false};
  // All four are readable in every row, so one that is missing from the result was filtered out,
  // not merely unheard.
  const Sensors table{a, b, office, announced};
  const struct {
    const char* story;
    Settings settings;
    const char* selected;
    Sensors before;
    std::vector<std::string> expected;
  } cases[] = {
      {"named: only the sections of the data file",
       with_broker(PublishedSensors::named, {"A"}, {"office"}),
       "B",
       {},
       {"A"}},
      {"named, broker sections only: they don't count, the selected one is published",
       with_broker(PublishedSensors::named, {}, {"office"}),
       "B",
       {},
       {"B"}},
      {"named, a sensor from the broker selected",
       with_broker(PublishedSensors::named, {}, {"office"}),
       "office",
       {},
       {}},
      {"named, an announced sensor selected",
       with_broker(PublishedSensors::named, {}, {}),
       "0x00158d0001",
       {},
       {}},
      {"all: the data file's sensors alone",
       with_broker(PublishedSensors::all, {}, {"office"}),
       "",
       {},
       {"A", "B"}},
      {"all: one published before leaves once it comes from the broker",
       with_broker(PublishedSensors::all, {}, {"office"}),
       "",
       {office, announced, a},
       {"A", "B"}},
      {"named: a section that now reads from the broker leaves",
       with_broker(PublishedSensors::named, {"A"}, {"office"}),
       "",
       {office, a},
       {"A"}},
  };
  // Only the keys are filled in, as broker_keys() is used here just to collect them. `office` is
  // listed too, although its section alone would be enough to exclude it.
  BrokerSensors taken(2);
  taken[0].key = "office";
  taken[1].key = "0x00158d0001";
  const BrokerKeys heard = broker_keys(taken);
  for (const auto& t : cases) {
    SCOPED_TRACE(t.story);
    EXPECT_EQ(keys(published_sensors(t.settings, t.selected, table, t.before, 0, heard)),
              t.expected);
  }
  // Sections with `mqtt` are known without the announced keys.
  EXPECT_EQ(
      keys(published_sensors(with_broker(PublishedSensors::all, {}, {"office"}), "", table, {}, 0)),
      (std::vector<std::string>{"A", "B", "0x00158d0001"}));
}

// With `publish = off` this computer says nothing: no sensor, no message,
// and everything it held before is cleared.
TEST(PublishedSensors, NothingWithPublishOff) {
  // Both modes are tried because they choose by different rules, and the switch has to override
  // either.
  for (const auto mode : {PublishedSensors::named, PublishedSensors::all}) {
    Settings s = with_sections({"A"}, mode);
    const Sensors table{{"A", false}, {"B", false}};
    // Built while publishing is still on. It must not be empty, or the size comparison at the end
    // would hold as 0 == 0 and prove nothing.
    const auto before = retained_messages(s, {"me", "desk"}, {{{"A", false}, "a"}});
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(publishes(s.mqtt));
    s.mqtt.publish = false;
    EXPECT_FALSE(publishes(s.mqtt));
    // Every other reason to publish A is present: it has a section, is selected, is readable and
    // was published before.
    EXPECT_TRUE(published_sensors(s, "A", table, table, 0).empty());
    const auto now = retained_messages(s, {"me", "desk"}, {{{"A", false}, "a"}});
    EXPECT_TRUE(now.empty());
    // Nothing is left in `now` to keep a topic alive, so there is one clear for each message held
    // before, this computer's own topics included.
    EXPECT_EQ(cleared_topics(before, now).size(), before.size());
  }
  EXPECT_FALSE(publishes(MqttSettings{}));
}

// What a link that only reads clears of a sensor: every topic it was ever
// published at, whichever kind it was and with discovery on or off.
TEST(SensorTopics, EveryTopicASensorWasPublishedAt) {
  Settings s = with_sections({"AA:01"}, PublishedSensors::named);
  // Neither prefix is the default, and the topic contains a slash, so a prefix fixed in the code
  // or cut at its first slash would show up below.
  s.mqtt.topic = "home/co2";
  s.mqtt.discovery_prefix = "ha";
  // Taken once, before the loops switch discovery on and off: the same list has to cover all four
  // combinations. It is asked for by id, AA_01, while the messages below are built from the key
  // AA:01.
  const auto topics_of = sensor_topics(s.mqtt, "AA_01");
  for (const bool dorvit : {false, true}) {
    for (const bool discovery : {false, true}) {
      s.mqtt.discovery = discovery;
      for (const auto& m : retained_messages(s, {"me", "desk"}, {{{"AA:01", dorvit}, "x"}})) {
        // Messages without a sensor are the computer's own, such as its status, and
        // sensor_topics() doesn't answer for those.
        if (m.sensor.empty()) continue;
        // Checks one direction only: each topic published must be in the list. The list may hold
        // more, since a single combination doesn't use all of it.
        EXPECT_NE(std::find(topics_of.begin(), topics_of.end(), m.topic), topics_of.end())
            << m.topic;
      }
    }
  }
  // The state topic comes first in the list, ahead of the discovery configs.
  EXPECT_EQ(topics_of.front(), "home/co2/AA_01/state");
}

// At most 64 in either mode; with `all` a sensor unheard for a day makes
// room for a new one.
TEST(PublishedSensors, AtMost64AndAllForgetsTheLongUnheard) {
  Sensors many;
  std::vector<std::string> section_keys;
  for (int i = 0; i < 70; ++i) {
    many.push_back({"K" + std::to_string(i), false});
    section_keys.push_back("K" + std::to_string(i));
  }
  // 70 are readable but only K0 to K63 get in, as the first 64 in table order. The result is also
  // the `before` of the cases further down, with time 0 as the moment its sensors were last heard.
  const auto all = published_sensors(with_sections({}, PublishedSensors::all), "", many, {}, 0);
  ASSERT_EQ(all.size(), 64u);
  EXPECT_EQ(all.back().key, "K63");
  const auto named =
      published_sensors(with_sections(section_keys, PublishedSensors::named), "", many, {}, 0);
  ASSERT_EQ(named.size(), 64u);
  EXPECT_EQ(named.back().key, "K63");

  // K0 is heard no more; the others and a newcomer are.
  Sensors heard(many.begin() + 1, many.begin() + 64);
  heard.push_back({"NEW", false});
  const Settings every = with_sections({}, PublishedSensors::all);
  const struct {
    const char* story;
    // A silence of exactly kForgetAfter still keeps the place; it has to be longer for the sensor
    // to go, hence the 5 added in the second row.
    double now;
    bool k0_kept;
  } cases[] = {
      {"within a day the set stays full", kForgetAfter, true},
      {"after a day K0 leaves, the newcomer comes in", kForgetAfter + 5, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.story);
    const auto out = published_sensors(every, "", heard, all, t.now);
    // The set is full either way: K0 to K63 while K0 is kept, or K1 to K63 and then NEW once it
    // has gone.
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out.front().key == "K0", t.k0_kept);
    EXPECT_EQ(out.back().key, t.k0_kept ? "K63" : "NEW");
  }
  // Under `named` the sections stay, heard or not.
  const auto kept = published_sensors(with_sections({"K0"}, PublishedSensors::named), "", {}, named,
                                      kForgetAfter * 10);
  // Nothing is readable and ten times the waiting time has passed, yet K0 stays because its
  // section does. The other 63 of `named` leave because they have no section in these settings.
  EXPECT_EQ(keys(kept), std::vector<std::string>{"K0"});
}

// Reading only as many newcomers as there is room for gives the set that
// reading them all gives.
TEST(PublishedSensors, NewcomersBeyondTheRoomChangeNothing) {
  // Makes sensors numbered `from` up to but not including `to`, all last heard at the given time.
  const auto named = [](const char* prefix, int from, int to, double heard) {
    Sensors out;
    for (int i = from; i < to; ++i) out.push_back({prefix + std::to_string(i), false, heard});
    return out;
  };
  const Settings every = with_sections({}, PublishedSensors::all);
  const struct {
    const char* story;
    Sensors before;
    Sensors readable_before;  // of `before`, those read now
    double now;
    // The places left once the sensors that remain are counted: 64 - 10 = 54 with ten published,
    // 64 - 63 = 1 when one was forgotten, and 64 when all were.
    std::size_t room;
  } cases[] = {
      {"a full set, all heard", named("K", 0, 64, 0), named("K", 0, 64, 0), 10, 0},
      {"a full set, one unheard within a day", named("K", 0, 64, 0), named("K", 1, 64, 0),
       kForgetAfter, 0},
      {"a full set, one unheard for more than a day", named("K", 0, 64, 0), named("K", 1, 64, 0),
       kForgetAfter + 5, 1},
      {"none read for more than a day", named("K", 0, 64, 0), {}, kForgetAfter + 5, 64},
      {"ten published", named("K", 0, 10, 0), named("K", 0, 10, 0), 10, 54},
      {"nothing published yet", {}, {}, 10, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    const Sensors newcomers = named("N", 0, 100, 0);
    // This number is what lets a caller stop reading early, so it has to follow the same
    // forgetting rule as published_sensors(). Were it too small, a place would stay empty that the
    // full reading fills.
    EXPECT_EQ(room_for_newcomers(c.before, c.readable_before, c.now), c.room);
    Sensors few = c.readable_before;
    // Known sensors go first, then just as many newcomers as there is room for. The largest room
    // is 64, so the range stays within the 100 newcomers; the cast gives the iterator a signed
    // offset.
    few.insert(few.end(), newcomers.begin(), newcomers.begin() + static_cast<long>(c.room));
    Sensors all = c.readable_before;
    all.insert(all.end(), newcomers.begin(), newcomers.end());
    EXPECT_EQ(published_sensors(every, "", few, c.before, c.now),
              published_sensors(every, "", all, c.before, c.now));
  }
}

// Topics alone, in the order of the messages, which the tests below compare as well.
std::vector<std::string> topics(const std::vector<platform::MqttMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.topic);
  return out;
}

TEST(RetainedMessages, StatusThenConfigsThenStates) {
  // Chosen to collide: the colon becomes an underscore in an id, so both keys would read AA_01.
  Settings s = with_sections({"AA:01", "AA_01"}, PublishedSensors::named);
  s.sensors[0].name = "Bedroom";
  const PublishingComputer me{"me", "desk"};
  const auto messages =
      retained_messages(s, me, {{{"AA:01", true}, "{\"co2\":500}"}, {{"AA_01", true}, ""}});
  // Two keys that give the same text get two topics.
  const std::string second = sensor_ids(std::vector<std::string>{"AA:01", "AA_01"})[1];
  EXPECT_NE(second, "AA_01");
  // Both sensors are Dorvits, so each has only the co2 and rssi configs. The second has an empty
  // payload and so gets no state topic, though its configs are there.
  EXPECT_EQ(topics(messages), (std::vector<std::string>{
                                  "tolvek/me/status",
                                  "homeassistant/binary_sensor/tolvek_me/status/config",
                                  "tolvek/me/sensors",
                                  "homeassistant/sensor/tolvek_AA_01/co2/config",
                                  "homeassistant/sensor/tolvek_AA_01/rssi/config",
                                  "homeassistant/sensor/tolvek_" + second + "/co2/config",
                                  "homeassistant/sensor/tolvek_" + second + "/rssi/config",
                                  "tolvek/AA_01/state",
                              }));
  EXPECT_EQ(messages[0].payload, "online");
  EXPECT_EQ(messages[1].payload,
            R"({"name":"Status","unique_id":"tolvek_me_status","state_topic":"tolvek/me/status",)"
            R"("payload_on":"online","payload_off":"offline","device_class":"connectivity",)"
            R"("entity_category":"diagnostic","device":{"identifiers":["tolvek_me"],)"
            R"("name":"Tolvek Tray on desk","model":"Tolvek Tray","manufacturer":"Tolvek"}})");
  // Lists ids, not keys, in publishing order, and includes the second sensor even though it has no
  // state yet.
  EXPECT_EQ(messages[2].payload, "[\"AA_01\",\"" + second + "\"]");
  EXPECT_NE(messages[3].payload.find("\"name\":\"Bedroom\""), std::string::npos);
  EXPECT_EQ(messages[7].payload, "{\"co2\":500}");
  // A sensor's topics carry its id, so the link knows whose they are.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i].topic);
    // The first three are the computer's status, the config of that status and its sensor list;
    // from index 3 on, each message belongs to a sensor.
    EXPECT_EQ(messages[i].sensor.empty(), i < 3);
  }

  // This takes away the config of the computer's status as well as those of the sensors, which
  // leaves three messages for one sensor.
  s.mqtt.discovery = false;
  EXPECT_EQ(
      topics(retained_messages(s, me, {{{"AA:01", true}, "x"}})),
      (std::vector<std::string>{"tolvek/me/status", "tolvek/me/sensors", "tolvek/AA_01/state"}));
}

// Two computers publishing one sensor send it the same way, so neither
// undoes the other: nothing of a sensor's names the computer.
TEST(RetainedMessages, ASensorLooksTheSameFromEveryComputer) {
  const Settings s = with_sections({"AA:01"}, PublishedSensors::named);
  const std::vector<SensorPublication> sensor{{{"AA:01", false}, "{\"co2\":500}"}};
  const auto sensor_messages = [&](const PublishingComputer& computer) {
    std::vector<platform::MqttMessage> out;
    // Moving out of the messages is fine: the loop keeps the returned vector alive until it ends,
    // and nobody else sees it.
    for (auto& m : retained_messages(s, computer, sensor)) {
      if (!m.sensor.empty()) out.push_back(std::move(m));
    }
    return out;
  };
  const auto home = sensor_messages({"tolvek-home-1a2b3c4d", "home"});
  // Six configs (co2, rssi, temperature, humidity, pressure, battery) and one state, as this
  // sensor isn't a Dorvit.
  EXPECT_EQ(home.size(), 7u);
  EXPECT_EQ(home, sensor_messages({"tolvek-office-5e6f7a8b", "office"}));
  // Both the id and the name of this computer contain "home", so either one slipping into a
  // payload is caught. An availability entry would tie the sensor to the status of a single
  // computer.
  for (const auto& m : home) {
    EXPECT_EQ(m.payload.find("home"), std::string::npos) << m.payload;
    EXPECT_EQ(m.payload.find("availability"), std::string::npos) << m.payload;
  }
}

// Each row: a change between two cycles, and the topics it clears.
TEST(ClearedTopics, WhatAChangeTakesAway) {
  // The computer is the same in every picture, so a difference comes from the settings or the
  // sensors alone.
  const auto picture = [](const Settings& s, const std::vector<SensorPublication>& sensors) {
    return retained_messages(s, {"me", "desk"}, sensors);
  };
  const auto cleared = [](const std::vector<platform::MqttMessage>& before,
                          const std::vector<platform::MqttMessage>& now) {
    std::vector<std::string> out;
    for (const auto& c : cleared_topics(before, now)) out.push_back(c.topic);
    return out;
  };
  const Settings base = with_sections({"A", "B"}, PublishedSensors::named);
  const std::vector<SensorPublication> two{{{"A", true}, "a"}, {{"B", true}, "b"}};
  Settings renamed = base;
  renamed.sensors[0].name = "Hall";
  Settings no_discovery = base;
  no_discovery.mqtt.discovery = false;
  Settings other_topic = base;
  other_topic.mqtt.topic = "flat";
  const std::string a = "homeassistant/sensor/tolvek_A/";
  const struct {
    const char* story;
    Settings settings;
    std::vector<SensorPublication> sensors;
    // Expected in the order of the earlier messages: the computer's own, then configs, then
    // states.
    std::vector<std::string> cleared;
  } cases[] = {
      {"nothing changed", base, two, {}},
      {"a new state replaces the old one", base, {{{"A", true}, "a2"}, {{"B", true}, "b"}}, {}},
      {"a name changes the configs, clears nothing", renamed, two, {}},
      {"a sensor leaves",
       base,
       {{{"B", true}, "b"}},
       {a + "co2/config", a + "rssi/config", "tolvek/A/state"}},
      {"a Dorvit turns out a Sensor: more configs, none cleared",
       base,
       {{{"A", false}, "a"}, {{"B", true}, "b"}},
       {}},
      {"discovery off",
       no_discovery,
       two,
       {"homeassistant/binary_sensor/tolvek_me/status/config", a + "co2/config", a + "rssi/config",
        "homeassistant/sensor/tolvek_B/co2/config", "homeassistant/sensor/tolvek_B/rssi/config"}},
      {"another topic prefix",
       other_topic,
       two,
       {"tolvek/me/status", "tolvek/me/sensors", "tolvek/A/state", "tolvek/B/state"}},
  };
  const auto before = picture(base, two);
  // What the monitor keeps of a handover: its topics, without the payloads.
  const auto kept = topics_of(before);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.story);
    const auto now = picture(c.settings, c.sensors);
    EXPECT_EQ(cleared(before, now), c.cleared);
    // Clearing needs only the topics and whose they are, so the payloads can be dropped after a
    // handover without changing the result.
    EXPECT_EQ(cleared_topics(kept, now), cleared_topics(before, now));
    // No clears doesn't yet mean the same topics. When A turns from a Dorvit into a Sensor,
    // nothing is cleared but four configs are added, 9 messages becoming 13, and same_topics() has
    // to say false.
    EXPECT_EQ(same_topics(kept, now), c.cleared.empty() && now.size() == before.size());
  }
  // A Sensor that turns out a Dorvit loses the fields it doesn't measure.
  const auto sensor = picture(base, {{{"A", false}, "a"}});
  EXPECT_EQ(cleared(sensor, picture(base, {{{"A", true}, "a"}})),
            (std::vector<std::string>{a + "temperature/config", a + "humidity/config",
                                      a + "pressure/config", a + "battery/config"}));
  // Each clear says whose topic it is: a sensor's, or this computer's own.
  const auto tagged = cleared_topics(before, picture(other_topic, {{{"B", true}, "b"}}));
  // Of the nine topics before, only the status config and B's two configs live on. The status, the
  // list, A's two configs and both states go, which makes six.
  ASSERT_EQ(tagged.size(), 6u);
  EXPECT_EQ(tagged[0], (platform::MqttClear{"tolvek/me/status", ""}));
  EXPECT_EQ(tagged[2], (platform::MqttClear{a + "co2/config", "A"}));
  EXPECT_EQ(tagged[5], (platform::MqttClear{"tolvek/B/state", "B"}));
}

// Configs kept from one cycle to the next must be what building them anew
// gives, whatever changed in between.
TEST(RetainedMessages, KeptConfigsAreTheConfigsOfNow) {
  const PublishingComputer me{"me", "desk"};
  const Settings base = with_sections({"A", "B"}, PublishedSensors::named);
  Settings renamed = base;
  renamed.sensors[0].name = "Hall";
  Settings other_prefix = base;
  other_prefix.mqtt.discovery_prefix = "ha";
  Settings other_topic = base;
  other_topic.mqtt.topic = "flat";
  Settings no_discovery = base;
  no_discovery.mqtt.discovery = false;
  const std::vector<SensorPublication> two{{{"A", true}, "a"}, {{"B", true}, "b"}};
  const struct {
    const char* story;
    // A reference to one of the settings above, which have to outlive this table.
    const Settings& settings;
    std::vector<SensorPublication> sensors;
  } cycles[] = {
      {"first", base, two},
      {"new states", base, {{{"A", true}, "a2"}, {{"B", true}, "b2"}}},
      {"renamed", renamed, two},
      {"name back", base, two},
      {"a Dorvit turns out a Sensor", base, {{{"A", false}, "a"}, {{"B", true}, "b"}}},
      {"a key whose id collides comes first",
       base,
       {{{"A_", true}, "c"}, {{"A:", true}, "d"}, {{"A", true}, "a"}}},
      {"the colliding key first the other way",
       base,
       {{{"A:", true}, "d"}, {{"A_", true}, "c"}, {{"A", true}, "a"}}},
      {"another discovery prefix", other_prefix, two},
      {"another topic", other_topic, two},
      {"discovery off", no_discovery, two},
      {"discovery on again", base, two},
      {"a sensor leaves and comes back", base, {{{"B", true}, "b"}}},
      {"back", base, two},
  };
  // One cache goes through all the rows, so their order matters: each row starts from what the
  // ones before it left. The two colliding rows swap which key gets the plain id, so a config kept
  // for a key must not be reused once that key's id has changed.
  DiscoveryCache cache;
  for (const auto& c : cycles) {
    SCOPED_TRACE(c.story);
    // The call without a cache builds everything anew and serves as the reference. Payloads are
    // compared too, so a config with an old name fails even where its topic is right.
    EXPECT_EQ(retained_messages(c.settings, me, c.sensors, &cache),
              retained_messages(c.settings, me, c.sensors));
  }
}

}  // namespace
}  // namespace tolvek
