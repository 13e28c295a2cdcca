#pragma once

#include <string>

#include "platform/tray.hpp"

namespace tolvek {

// The band last applied to the icon: "grey", "green", "greenyellow",
// "yellow", "orange" or "red". Owned by the monitor thread.
extern std::string previous_color;

inline constexpr const char* kGreyTooltip = "Tolvek Tray, no sensor selected";

struct IconImages {
  platform::ImagePtr grey, green, greenyellow, yellow, orange, red;
};

// Turns the selected sensor's CO2 level into the icon's image, tooltip,
// menu and notifications. Runs once per monitor cycle.
void apply_indication(platform::Icon& icon, const IconImages& images);

}  // namespace tolvek
