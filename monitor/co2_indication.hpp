#pragma once

#include <string>
#include <string_view>

#include "monitor/base/icon_images.hpp"
#include "monitor/monitor_state.hpp"
#include "platform/tray.hpp"

namespace tolvek {

inline constexpr const char* kGreyTooltip = "Tolvek Tray, no sensor selected";

// Turns the selected sensor's CO2 level into the icon's image, tooltip,
// menu and notifications; with sensor = each, every room's sensor into its
// own icon's, while the program's icon waits hidden. Runs once per monitor
// cycle. `fresh_icon`: the icon may still show the grey image it was created
// with, so the band found is applied even when it equals `previous_color`
// (the start value "green").
void apply_indication(MonitorState& monitor, platform::Icon& icon, const IconImages& images,
                      bool fresh_icon = false);

// Nothing to show: the grey image and tooltip, and the menu rebuilt, when
// `previous_color` is not yet "grey"; the menu rebuilt once more in any case.
// With room icons, each of them goes grey so. Facility failures propagate as
// exceptions.
void grey_handling(MonitorState& monitor, platform::Icon& icon, const IconImages& images);

}  // namespace tolvek
