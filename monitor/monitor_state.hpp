#pragma once

#include <string>

#include "monitor/alerts/alert_mute.hpp"
#include "monitor/broker/broker_feed.hpp"
#include "monitor/broker/mqtt_publishing.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/startup/scanner_search.hpp"

namespace tolvek {

// What the monitor thread alone keeps from one cycle to the next: one value
// it owns and hands, or hands the part of, to what reads or changes it.
// What other threads read (`dict_devices`, `state`, the settings, the
// mute) stays module-wide, replaced whole or guarded.
struct MonitorState {
  // The icons and what each one's indication keeps: the program's icon's
  // band, alerts and glance are those of room_table.rooms[0].
  RoomTable room_table;
  SnoozeSeen snooze_seen;
  // The text of the last cycle's menu readings; empty while not followed.
  std::string menu_text_seen;
  HistoryKeeping history_keeping;
  SettingsNotice settings_notice;
  Publishing publishing;
  BrokerFeed broker_feed;
  ScannerSearch scanner_search;

  // The band last applied to the program's icon: "grey", "green",
  // "greenyellow", "yellow", "orange" or "red" (each room keeps its own).
  std::string& previous_color() { return room_table.rooms[0].previous_color; }
  const std::string& previous_color() const { return room_table.rooms[0].previous_color; }
};

// The sensors from the MQTT broker that the next cycles add to the device
// table; assign to hand the monitor new ones (monitor thread).
inline std::shared_ptr<const BrokerSensors>& broker_sensors(MonitorState& monitor) {
  return broker_sensors(monitor.broker_feed);
}

}  // namespace tolvek
