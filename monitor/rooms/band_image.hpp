#pragma once

#include <string_view>

#include "devicedata/number_text.hpp"
#include "monitor/base/icon_images.hpp"
#include "monitor/rooms/room.hpp"

namespace tolvek {

// The gauge image of `band` ("grey" ... "red"; grey for anything else).
const platform::ImagePtr& gauge_image(const IconImages& images, std::string_view band);

// Shows the room's icon's image for `band` ("grey" ... "red"): the band's gauge
// image, or with the number icon chosen in the settings, `value` in digits
// on a tile of the band's colour ("--" for no value).
void show_band_image(RoomTable& table, Room& room, const IconImages& images, std::string_view band,
                     const RecordNumber* value);

// Shows the image again where it no longer matches: another value's digits
// in the same band, or the icon option changed. Touches nothing otherwise,
// and nothing at all while the gauge is shown throughout.
void refresh_band_image(RoomTable& table, Room& room, const IconImages& images,
                        std::string_view band, const RecordNumber* value);

// The program's fresh icon shows none of the number images.
void reset_band_image(RoomTable& table);

}  // namespace tolvek
