#include "monitor/rooms/band_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "glance/number_icon.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

// A drawn number image holds its pixmaps at every size the trays are sent,
// some 35 KB, so only a few are kept: each icon's current one and the one
// before, sparing a redraw when a value wobbles between two numbers. Most
// recently shown last.
constexpr std::size_t kKeptPerIcon = 2;

bool number_icon() {
  return settings.load()->display.icon == IconStyle::number;
}

// The whole part, cut towards zero, as the tooltip writes it; NaN has none.
std::string icon_text(const RecordNumber* value) {
  if (!value || std::isnan(as_real(*value))) return "--";
  if (number_less(*value, std::int64_t{0})) return glance::number_icon_text(0);
  if (!number_less(*value, std::int64_t{100'000})) return glance::number_icon_text(100'000);
  return glance::number_icon_text(static_cast<std::int64_t>(std::trunc(as_real(*value))));
}

std::string number_key(std::string_view band, std::string_view text) {
  return std::string(band) + " " + std::string(text);
}

platform::ImagePtr number_image(RoomTable& table, std::string_view band, const std::string& text) {
  auto& number_images = table.number_images;
  std::string key = number_key(band, text);
  auto found = std::find_if(number_images.begin(), number_images.end(),
                            [&key](const auto& kept) { return kept.first == key; });
  platform::ImagePtr image;
  if (found != number_images.end()) {
    image = found->second;
    number_images.erase(found);
  } else {
    image = platform::image_from_pixels([band = std::string(band), text](int size) {
      return glance::render_number_icon(text, band, size);
    });
  }
  number_images.emplace_back(std::move(key), image);
  // Rooms come and go with the settings, so the bound follows them.
  const std::size_t keep = kKeptPerIcon * std::max<std::size_t>(table.room_count, 1);
  if (number_images.size() > keep)
    number_images.erase(number_images.begin(),
                        number_images.end() - static_cast<std::ptrdiff_t>(keep));
  return image;
}

}  // namespace

const platform::ImagePtr& gauge_image(const IconImages& images, std::string_view band) {
  if (band == "red") return images.red;
  if (band == "orange") return images.orange;
  if (band == "yellow") return images.yellow;
  if (band == "greenyellow") return images.greenyellow;
  if (band == "green") return images.green;
  return images.grey;
}

void show_band_image(RoomTable& table, Room& room, const IconImages& images, std::string_view band,
                     const RecordNumber* value) {
  if (!number_icon()) {
    room.icon->set_image(gauge_image(images, band));
    room.shown_number.clear();
    return;
  }
  const std::string text = icon_text(value);
  room.icon->set_image(number_image(table, band, text));
  room.shown_number = number_key(band, text);
}

void refresh_band_image(RoomTable& table, Room& room, const IconImages& images,
                        std::string_view band, const RecordNumber* value) {
  const std::string wanted = number_icon() ? number_key(band, icon_text(value)) : std::string();
  if (wanted != room.shown_number) show_band_image(table, room, images, band, value);
}

void reset_band_image(RoomTable& table) {
  table.rooms[0].shown_number.clear();
  table.number_images.clear();
}

}  // namespace tolvek
