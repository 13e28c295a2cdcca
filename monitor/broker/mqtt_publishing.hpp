#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicedata/broker_sensor.hpp"
#include "devicedata/device_table.hpp"
#include "monitor/broker/broker_feed.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "mqtt/broker_listener.hpp"
#include "mqtt/publication.hpp"
#include "mqtt/sensor_messages.hpp"
#include "platform/file_stamp.hpp"
#include "platform/mqtt_link.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// What the monitor thread keeps for the broker between cycles.
struct Publishing {
  std::unique_ptr<platform::MqttLink> link;
  // The settings a link could not be started with: said once, tried again
  // only when they change.
  std::shared_ptr<const Settings> failed_with;
  std::vector<PublishedSensor> sensors;
  std::map<std::string, std::string, std::less<>> states;  // key to its latest state
  std::vector<platform::MqttClear> handed_topics;          // the last handover's
  DiscoveryCache discovery;
  std::string broker;           // of the last handover
  std::string client_id;        // the connection's, new at each start
  PublishingComputer computer;  // its name is the same at every start
  // The name earlier versions used, whose status topic is cleared.
  std::string old_name;
  // What the last handover was made from: with none of it changed and no
  // new readings, there is nothing new to hand over.
  std::shared_ptr<const DeviceTable> table;
  std::shared_ptr<const Settings> options;
  std::string selected;
  std::string handed_password;
  // The password file as last read.
  std::filesystem::path password_path;
  platform::FileStamp password_stamp;
  std::optional<std::string> password;
  // Reads the sensors of the broker, when the settings ask for any: made
  // anew when what it reads changes, and handed to the link with each
  // handover.
  std::shared_ptr<BrokerListener> listener;
};

// Once per monitor cycle after a successful reload: with [MQTT] broker set,
// hands the MQTT link this cycle's picture (new states only when `fresh`:
// the data file brought new bytes), starting the link first; without it,
// ends a link that runs. A link that can't start is told to the desktop
// with the settings' problems, through `told`. Never waits for the network
// and never throws.
void publish_readings(Publishing& publishing, SettingsNotice& told, bool fresh);

// Hands `feed` the sensors last heard on the broker, before the monitor's
// reload, and takes them away once no listener reads them; says once what
// the listener can't read.
void feed_from_broker(BrokerFeed& feed, Publishing& publishing);

// Once the monitor has ended: says "offline" and ends the link. False when
// its thread was stuck and left behind: the program must then end without
// running static destructors.
bool stop_publishing(Publishing& publishing);

}  // namespace tolvek
