#pragma once

#include <string>
#include <string_view>

#include "platform/tray.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// What the [Display] options last put on the icon. Owned by the monitor
// thread.
struct GlanceShown {
  std::string followed;  // key of the sensor followed in the last cycle
  std::string label;
  std::string guide;
};
extern GlanceShown glance_shown;

// Takes this cycle's readings into the store when `fresh` (the data file
// brought new bytes) and an option needs them; empties the store when none
// does. Never throws: a reading that can't be kept is missed.
void keep_readings(bool fresh);

// The followed sensor's trend arrow now; empty when the trend is off or
// there is none.
std::string_view trend_arrow_of(std::string_view key, const DisplaySettings& display);

// Hands the label and its guide to the icon when they differ from those shown.
// With the label off both are empty, which clears a label shown before.
void show_label(platform::Icon& icon, const DisplaySettings& display, std::string label);

// Notes the sensor followed in this cycle. True when the worst sensor is
// followed and it is another one than before: the menu's readings line shows
// it, so the menu needs a rebuild.
bool follow_sensor(const DisplaySettings& display, std::string_view key);

// A cycle that ended grey: the followed sensor's series breaks there (every
// series, when there is no followed sensor or no table), and the label empties.
void glance_grey(platform::Icon& icon);

}  // namespace tolvek
