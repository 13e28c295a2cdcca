#pragma once

#include <string>
#include <string_view>

#include "monitor/base/fresh_readings.hpp"
#include "monitor/rooms/room.hpp"
#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// Takes this cycle's new readings (`fresh`: the data file brought new bytes,
// or the broker a changed reading) into the store when an option needs
// them; empties the store when none does. Never throws: a reading that
// can't be kept is missed.
void keep_readings(const RoomTable& table, FreshReadings fresh);

// The trend arrow of `key`'s sensor now; empty when the trend is off or
// there is none.
std::string_view trend_arrow_of(std::string_view key, const DisplaySettings& display);

// Hands the label and its guide to the room's icon when they differ from
// those shown. With the label off both are empty, which clears a label shown
// before.
void show_label(Room& room, const DisplaySettings& display, std::string label);

// Notes the sensor the room followed in this cycle. True when the worst
// sensor is followed and it is another one than before: the menu's readings
// line shows it, so the menu needs a rebuild.
bool follow_sensor(Room& room, const DisplaySettings& display, std::string_view key);

// A cycle that ended grey for the room: its sensor's series breaks there
// (every series, when the program's icon follows no sensor or there is no
// table), and its label empties.
void glance_grey(Room& room);

}  // namespace tolvek
