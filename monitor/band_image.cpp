#include "monitor/band_image.hpp"

#include <cmath>
#include <map>
#include <string>

#include "glance/number_icon.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

// The number images made lately, by key; each keeps its renderings per size.
std::map<std::string, platform::ImagePtr> number_images;
// A day's readings wander over a few hundred values; a few suffice to spare
// redrawing when a value comes back.
// Each room's icon wanders over its own values.
constexpr std::size_t kCachedImages = 16 * (1 + kMaxRoomIcons);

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

platform::ImagePtr number_image(std::string_view band, const std::string& text) {
  std::string key = number_key(band, text);
  if (auto found = number_images.find(key); found != number_images.end()) return found->second;
  if (number_images.size() >= kCachedImages) number_images.clear();
  auto image = platform::image_from_pixels([band = std::string(band), text](int size) {
    return glance::render_number_icon(text, band, size);
  });
  number_images.emplace(std::move(key), image);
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

void show_band_image(Room& room, const IconImages& images, std::string_view band,
                     const RecordNumber* value) {
  if (!number_icon()) {
    room.icon->set_image(gauge_image(images, band));
    room.shown_number.clear();
    return;
  }
  const std::string text = icon_text(value);
  room.icon->set_image(number_image(band, text));
  room.shown_number = number_key(band, text);
}

void refresh_band_image(Room& room, const IconImages& images, std::string_view band,
                        const RecordNumber* value) {
  const std::string wanted = number_icon() ? number_key(band, icon_text(value)) : std::string();
  if (wanted != room.shown_number) show_band_image(room, images, band, value);
}

void reset_band_image() {
  rooms[0].shown_number.clear();
  number_images.clear();
}

}  // namespace tolvek
