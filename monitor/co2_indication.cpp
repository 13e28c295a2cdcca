#include "monitor/co2_indication.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "devicedata/device_table.hpp"
#include "devicedata/number_text.hpp"
#include "devicedata/sensor_string.hpp"
#include "glance/glance_text.hpp"
#include "monitor/alert_mute.hpp"
#include "monitor/alert_policy.hpp"
#include "monitor/band_image.hpp"
#include "monitor/followed_sensor.hpp"
#include "monitor/glance_indication.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// "green", not "grey", although the icon starts with the grey image: a first
// cycle with nothing to show must run the grey handling in full.
std::string previous_color = "green";

namespace {

struct Band {
  std::string_view color;
  const char* title;  // nullptr: never notifies
  // The colour states from which entering this band notifies.
  std::array<std::string_view, 5> alerted_from;
};

// The "green" band is what is left when none of these matches.
constexpr Band kRed{
    "red", "Critical level of CO2 detected", {"grey", "green", "greenyellow", "yellow", "orange"}};
constexpr Band kOrange{
    "orange", "High level of CO2 detected", {"grey", "green", "greenyellow", "yellow"}};
constexpr Band kYellow{
    "yellow", "Increased level of CO2 detected", {"grey", "green", "greenyellow"}};
constexpr Band kGreenYellow{
    "greenyellow", "Slightly increased level of CO2 detected", {"grey", "green"}};
constexpr Band kGreen{"green", nullptr, {}};

const Band& band_named(std::string_view color) {
  for (const Band* b : {&kRed, &kOrange, &kYellow, &kGreenYellow}) {
    if (b->color == color) return *b;
  }
  return kGreen;
}

// The band the level is in, by the configured levels; the hysteresis keeps
// the band the icon shows a little longer on the way down.
const Band& band_of(const RecordNumber& c) {
  return band_named(band_for(c, previous_color, settings.load()->alerts));
}

void enter_band(platform::Icon& icon, const IconImages& images, const Band& band,
                const RecordNumber& c, std::string_view room) {
  if (band.color == kRed.color) {
    // Red always alerts, so the old notification goes before anything
    // changes, unless the alert is to be held back.
    const bool withdrawn = alerts_may_show();
    if (withdrawn) icon.withdraw_notification();
    show_band_image(icon, images, band.color, &c);
    icon.rebuild_menu();
    alert_due(icon, band.color, c, room, withdrawn);
  } else {
    show_band_image(icon, images, band.color, &c);
    icon.rebuild_menu();
    // Only a rise alerts; a falling level leaves any alert up.
    const auto& from = band.alerted_from;
    if (band.title && std::find(from.begin(), from.end(), previous_color) != from.end()) {
      alert_due(icon, band.color, c, room);
    }
  }
  previous_color = band.color;
}

// Steps 1 to 4 of the indication; false when there is nothing to show.
// Facility failures propagate as exceptions.
bool indicate(platform::Icon& icon, const IconImages& images, bool fresh_icon) {
  const auto table = dict_devices.load();
  const auto options = settings.load();
  const auto& display = options->display;
  const auto selected = state.load();
  const auto key = followed_sensor(*table, *selected, display.sensor);
  if (key.empty()) return false;
  const auto record = table->find(key);
  if (!record || record->empty()) return false;
  const auto c = as_number(record->back());
  if (!c) return false;

  const Band& band = band_of(*c);
  const std::string_view room = sensor_name(*options, key);
  const bool other_sensor = follow_sensor(display, key);
  // A fresh icon shows grey whatever the colour state says, so even the
  // band it names has to be entered.
  if (band.color != previous_color || fresh_icon) {
    enter_band(icon, images, band, *c, room);
  } else {
    if (other_sensor) icon.rebuild_menu();
    refresh_band_image(icon, images, band.color, &*c);
  }
  follow_alerts(icon, band.color, *c, room);

  // The selection may have changed since the lookup; the tooltip follows the
  // newest one and the next cycle catches up with its band. The worst sensor
  // does not depend on the selection.
  const auto selected_now = state.load();
  const std::string_view shown =
      display.sensor == FollowedSensor::worst ? key : std::string_view(*selected_now);
  const auto line = get_sensorstring(*table, shown, sensor_name(*options, shown));
  if (!line) return false;
  const auto arrow = trend_arrow_of(key, display);
  icon.set_tooltip(glance_tooltip(*line, arrow));
  // Turned off, a label shown before is cleared once.
  if (display.label || !glance_shown.guide.empty())
    show_label(icon, display, label_text(whole_text(*c).value_or(""), arrow));
  return true;
}

}  // namespace

const char* alert_title(std::string_view band) {
  const char* title = band_named(band).title;
  return title ? title : "";
}

std::string alert_message(const RecordNumber& c, std::string_view room) {
  std::string message = "Increased level of CO2 detected";
  if (!room.empty()) {
    message += " in ";
    message += room;
  }
  return message + ": " + plain_number_text(c) + "ppm \n" +
         "Please open the windows to ventilate your room";
}

void grey_handling(platform::Icon& icon, const IconImages& images) {
  if (previous_color != "grey") {
    show_band_image(icon, images, "grey", nullptr);
    icon.set_tooltip(kGreyTooltip);
    icon.rebuild_menu();
    previous_color = "grey";
  } else {
    refresh_band_image(icon, images, "grey", nullptr);
  }
  glance_grey(icon);
  // Every grey cycle lets the sensor submenu follow the fresh table.
  icon.rebuild_menu();
}

void apply_indication(platform::Icon& icon, const IconImages& images, bool fresh_icon) {
  bool shown = false;
  try {
    follow_snooze(icon);
    shown = indicate(icon, images, fresh_icon);
  } catch (...) {
    shown = false;
  }
  if (!shown) grey_handling(icon, images);
}

}  // namespace tolvek
