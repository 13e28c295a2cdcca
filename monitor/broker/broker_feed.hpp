#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "devicedata/broker_sensor.hpp"
#include "devicedata/device_table.hpp"
#include "monitor/rooms/room.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// The sensors from the MQTT broker as the monitor thread takes them, and
// what the device table in `dict_devices` was last made from.
struct BrokerFeed {
  // The sensors last heard on the broker, set on the monitor thread before
  // its reload (by the MQTT listener's hand-over; tests set it directly).
  // Null or empty: none, and the table is the data file's alone.
  std::shared_ptr<const BrokerSensors> sensors;
  // Whether `sensors` came from a listener, which must then take them away
  // with it.
  bool from_listener = false;

  // What the stored table was made from: with none of it changed, and the
  // same sensors still current, the table stays as it is.
  std::shared_ptr<const DeviceTable> file_table;
  std::shared_ptr<const BrokerSensors> merged_sensors;
  std::vector<bool> current;  // per sensor of merged_sensors
  std::shared_ptr<const DeviceTable> merged;
  // A changed reading from the broker went into the table since it was last
  // taken (take_fresh_broker_readings).
  bool fresh = false;
};

// The broker's sensors the monitor works with; assign to hand it new ones.
std::shared_ptr<const BrokerSensors>& broker_sensors(BrokerFeed& feed);

// Stores this cycle's device table in `dict_devices`: `file_table` (the data
// file's), followed by the broker's sensors heard within
// [MQTT] max_age seconds that have a CO2 value. The table in place stays
// when neither input changed nor a sensor aged out.
void store_device_table(BrokerFeed& feed, std::shared_ptr<const DeviceTable> file_table);

// Whether a changed broker reading went into the table since the last call.
bool take_fresh_broker_readings(BrokerFeed& feed);

// Whether the sensors followed need the scanner: false when every one comes
// from the broker (a [Sensor KEY] section with `mqtt`, or the table's broker
// entry): the selected one, each room's, or with `worst` all of them (no
// entry of the data file, no section without `mqtt`).
bool scanner_wanted(const Settings& options, const DeviceTable& table, std::string_view selected,
                    const RoomTable& rooms);

// Back to the start: no sensors from the broker (tests).
void reset_broker_feed(BrokerFeed& feed);

}  // namespace tolvek
