#include "monitor/broker/broker_feed.hpp"

#include <algorithm>
#include <utility>

#include "devicedata/broker_table.hpp"
#include "monitor/base/time_scale.hpp"
#include "platform/system.hpp"

namespace tolvek {

namespace {

// Whether the same sensors are current as when `current` was noted; without
// allocating, as it runs every cycle.
bool same_current(const std::vector<bool>& current, const BrokerSensors& sensors, double now,
                  double max_age) {
  if (current.size() != sensors.size()) return false;
  for (std::size_t i = 0; i < sensors.size(); ++i) {
    if (current[i] != broker_sensor_current(sensors[i], now, max_age)) return false;
  }
  return true;
}

void note_current(std::vector<bool>& current, const BrokerSensors& sensors, double now,
                  double max_age) {
  current.clear();
  for (const BrokerSensor& s : sensors) current.push_back(broker_sensor_current(s, now, max_age));
}

bool section_from_broker(const Settings& options, std::string_view key) {
  return std::ranges::any_of(
      options.sensors, [key](const SensorSection& s) { return s.key == key && s.from_broker(); });
}

bool is_broker_sensor(const Settings& options, const DeviceTable& table, std::string_view key) {
  return !key.empty() && (table.from_broker(key) || section_from_broker(options, key));
}

}  // namespace

std::shared_ptr<const BrokerSensors>& broker_sensors(BrokerFeed& feed) {
  return feed.sensors;
}

void store_device_table(BrokerFeed& feed, std::shared_ptr<const DeviceTable> file_table) {
  if (!feed.sensors || feed.sensors->empty()) {
    // The data file's table as it is, the way it was before the broker.
    feed.merged_sensors = feed.sensors;
    feed.file_table.reset();
    feed.merged.reset();
    feed.current.clear();
    if (dict_devices.load() != file_table) dict_devices.store(std::move(file_table));
    return;
  }
  // On the monitor's clock, which test builds may run faster.
  const double max_age = static_cast<double>(settings.load()->mqtt.max_age) / kTimeScale;
  const double now = platform::monotonic_seconds();
  if (file_table == feed.file_table && feed.sensors == feed.merged_sensors && feed.merged &&
      dict_devices.load() == feed.merged &&
      same_current(feed.current, *feed.sensors, now, max_age)) {
    return;
  }
  auto merged = std::make_shared<const DeviceTable>(
      merge_broker_sensors(*file_table, *feed.sensors, now, max_age));
  dict_devices.store(merged);
  // Other sensors from the broker are new readings; the same ones taken
  // again (after the file changed, or one aged out) are not.
  if (feed.sensors != feed.merged_sensors) feed.fresh = true;
  feed.file_table = std::move(file_table);
  feed.merged_sensors = feed.sensors;
  note_current(feed.current, *feed.sensors, now, max_age);
  feed.merged = std::move(merged);
}

bool take_fresh_broker_readings(BrokerFeed& feed) {
  return std::exchange(feed.fresh, false);
}

bool scanner_wanted(const Settings& options, const DeviceTable& table, std::string_view selected,
                    const RoomTable& rooms) {
  const bool broker_known =
      table.file_entries() != table.size() ||
      std::ranges::any_of(options.sensors, [](const SensorSection& s) { return s.from_broker(); });
  if (!broker_known) return true;
  if (rooms.room_count > 1) {
    for (std::size_t i = 1; i < rooms.room_count; ++i) {
      if (!is_broker_sensor(options, table, rooms.rooms[i].key)) return true;
    }
    return false;
  }
  if (options.display.sensor == FollowedSensor::worst) {
    // Every sensor competes: the data file's, and those a section names
    // without `mqtt`, which only the scanner can bring.
    return table.file_entries() != 0 ||
           std::ranges::any_of(options.sensors,
                               [](const SensorSection& s) { return !s.from_broker(); });
  }
  return !is_broker_sensor(options, table, selected);
}

void reset_broker_feed(BrokerFeed& feed) {
  feed = BrokerFeed{};
}

}  // namespace tolvek
