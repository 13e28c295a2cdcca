#include "monitor/co2_indication.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "devicedata/device_table.hpp"
#include "devicedata/number_text.hpp"
#include "devicedata/sensor_string.hpp"
#include "glance/glance_text.hpp"
#include "monitor/alerts/alert_mute.hpp"
#include "monitor/alerts/alert_policy.hpp"
#include "monitor/alerts/alert_text.hpp"
#include "monitor/base/followed_sensor.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/rooms/band_image.hpp"
#include "monitor/rooms/glance_indication.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/tray_menu.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

struct Band {
  std::string_view color;
  // The colour states from which entering this band notifies; none for
  // "green", which never does.
  std::array<std::string_view, 5> alerted_from;
};

// The "green" band is what is left when none of these matches.
constexpr Band kRed{"red", {"grey", "green", "greenyellow", "yellow", "orange"}};
constexpr Band kOrange{"orange", {"grey", "green", "greenyellow", "yellow"}};
constexpr Band kYellow{"yellow", {"grey", "green", "greenyellow"}};
constexpr Band kGreenYellow{"greenyellow", {"grey", "green"}};
constexpr Band kGreen{"green", {}};

const Band& band_named(std::string_view color) {
  for (const Band* b : {&kRed, &kOrange, &kYellow, &kGreenYellow}) {
    if (b->color == color) return *b;
  }
  return kGreen;
}

// The band the level is in, by the configured levels; the hysteresis keeps
// the band the icon shows a little longer on the way down.
const Band& band_of(const Room& room, const RecordNumber& c) {
  return band_named(band_for(c, room.previous_color, settings.load()->alerts));
}

void enter_band(RoomTable& room_table, Room& room, const IconImages& images, const Band& band,
                const RecordNumber& c, std::string_view name) {
  platform::Icon& icon = *room.icon;
  if (band.color == kRed.color) {
    // Red always alerts, so the old notification goes before anything
    // changes, unless the alert is to be held back.
    const bool withdrawn = alerts_may_show();
    if (withdrawn) icon.withdraw_notification();
    show_band_image(room_table, room, images, band.color, &c);
    show_room_band(room, band.color);
    icon.rebuild_menu();
    alert_due(room, band.color, c, name, withdrawn);
  } else {
    show_band_image(room_table, room, images, band.color, &c);
    show_room_band(room, band.color);
    icon.rebuild_menu();
    // Only a rise alerts; a falling level leaves any alert up.
    const auto& from = band.alerted_from;
    if (*alert_title(band.color) &&
        std::find(from.begin(), from.end(), room.previous_color) != from.end()) {
      alert_due(room, band.color, c, name);
    }
  }
  room.previous_color = band.color;
}

// Steps 1 to 4 of the indication; false when there is nothing to show.
// Facility failures propagate as exceptions.
bool indicate(RoomTable& room_table, Room& room, const IconImages& images, bool fresh_icon) {
  const auto table = dict_devices.load();
  const auto options = settings.load();
  const auto& display = options->display;
  const auto selected = state.load();
  const auto key = room.key.empty() ? followed_sensor(*table, *selected, display.sensor)
                                    : std::string_view(room.key);
  if (key.empty()) return false;
  const auto record = table->find(key);
  if (!record || record->empty()) return false;
  const auto c = as_number(record->back());
  if (!c) return false;

  const Band& band = band_of(room, *c);
  const std::string_view name = sensor_name(*options, key);
  const bool other_sensor = follow_sensor(room, display, key);
  // A fresh icon shows grey whatever the colour state says, so even the
  // band it names has to be entered.
  if (band.color != room.previous_color || fresh_icon) {
    enter_band(room_table, room, images, band, *c, name);
  } else {
    if (other_sensor) room.icon->rebuild_menu();
    refresh_band_image(room_table, room, images, band.color, &*c);
  }
  follow_alerts(room, band.color, *c, name);

  // The selection may have changed since the lookup; the tooltip follows the
  // newest one and the next cycle catches up with its band. Neither the
  // worst sensor nor a room's depends on the selection.
  const auto selected_now = state.load();
  const std::string_view shown = !room.key.empty() || display.sensor == FollowedSensor::worst
                                     ? key
                                     : std::string_view(*selected_now);
  const auto line = get_sensorstring(*table, shown, sensor_name(*options, shown));
  if (!line) return false;
  const auto arrow = trend_arrow_of(key, display);
  room.icon->set_tooltip(glance_tooltip(*line, arrow));
  // Turned off, a label shown before is cleared once.
  if (display.label || !room.glance.guide.empty())
    show_label(room, display, label_text(whole_text(*c).value_or(""), arrow));
  return true;
}

// What a grey icon says: the program's icon has no sensor selected, a room's
// icon no reading from its sensor.
std::string grey_tooltip(const Room& room) {
  if (room.key.empty()) return kGreyTooltip;
  const std::string_view name = sensor_name(*settings.load(), room.key);
  return "Tolvek Tray, no reading from " + std::string(name.empty() ? room.key : name);
}

void room_grey(RoomTable& room_table, Room& room, const IconImages& images) {
  if (room.previous_color != "grey") {
    show_band_image(room_table, room, images, "grey", nullptr);
    room.icon->set_tooltip(grey_tooltip(room));
    show_room_band(room, "grey");
    room.icon->rebuild_menu();
    room.previous_color = "grey";
  } else {
    refresh_band_image(room_table, room, images, "grey", nullptr);
  }
  glance_grey(room);
  // Every grey cycle lets the sensor submenu follow the fresh table.
  room.icon->rebuild_menu();
}

void apply_to_room(RoomTable& room_table, Room& room, const IconImages& images, bool fresh_icon) {
  bool shown = false;
  try {
    shown = indicate(room_table, room, images, fresh_icon);
  } catch (...) {
    shown = false;
  }
  if (!shown) room_grey(room_table, room, images);
}

}  // namespace

void grey_handling(MonitorState& monitor, platform::Icon& icon, const IconImages& images) {
  RoomTable& room_table = monitor.room_table;
  Room& program = program_room(room_table, icon);
  if (room_table.room_count == 1) {
    room_grey(room_table, program, images);
    return;
  }
  for (std::size_t i = 1; i < room_table.room_count; ++i)
    room_grey(room_table, room_table.rooms[i], images);
}

void apply_indication(MonitorState& monitor, platform::Icon& icon, const IconImages& images,
                      bool fresh_icon) {
  RoomTable& room_table = monitor.room_table;
  Room& program = program_room(room_table, icon);
  try {
    follow_snooze(monitor.snooze_seen, icon);
  } catch (...) {
    // A menu that could not be rebuilt now is rebuilt with the next change.
  }
  follow_rooms(room_table, icon, images, room_menu);
  if (room_table.room_count == 1) {
    apply_to_room(room_table, program, images, fresh_icon || program.fresh_icon);
    program.fresh_icon = false;
    return;
  }
  // The program's icon is hidden meanwhile; when the rooms go, it shows
  // again with whatever it showed before them.
  program.fresh_icon = true;
  for (std::size_t i = 1; i < room_table.room_count; ++i) {
    Room& room = room_table.rooms[i];
    // One room's icon failing leaves the others going.
    try {
      apply_to_room(room_table, room, images, room.fresh_icon);
      room.fresh_icon = false;
    } catch (const std::exception& e) {
      report_error(e.what());
    }
  }
  follow_room_bands(room_table);
}

}  // namespace tolvek
