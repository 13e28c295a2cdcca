#pragma once

#include <string>
#include <string_view>

namespace tolvek {

// The label beside the icon: the CO2 value's whole part and " ppm", then the
// trend arrow after one blank when there is one: "1500 ppm ↗".
std::string label_text(std::string_view whole_ppm, std::string_view arrow);

// The widest label the panel should make room for, so it does not jiggle as
// the value changes: "8888 ppm", with a blank and an arrow when the trend is
// shown.
std::string label_guide(bool with_trend);

// The tooltip: the summary line, with the trend arrow after one blank.
std::string glance_tooltip(std::string_view line, std::string_view arrow);

}  // namespace tolvek
