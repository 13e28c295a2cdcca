/*
 * Keeps recent CO2 readings per sensor in the shared `readings` store, derives the trend arrow
 * from them and sets the label beside a room's icon. run_monitor calls keep_readings before the
 * indication, so an arrow worked out there can count the cycle's new values. Going grey marks the
 * store and empties the label. Times in the store are on the monotonic clock, so a changed wall
 * clock does not bend a slope.
 */
#include "monitor/rooms/glance_indication.hpp"

#include <cmath>
#include <limits>

#include "devicedata/device_table.hpp"
#include "devicedata/number_text.hpp"
#include "glance/glance_text.hpp"
#include "glance/trend.hpp"
#include "history/readings_store.hpp"
#include "monitor/base/followed_sensor.hpp"
#include "monitor/base/report_error.hpp"
#include "monitor/base/time_scale.hpp"
#include "platform/system.hpp"
#include "selection/menu.hpp"

namespace tolvek {

namespace {

// On the monitor's clock, which test builds may run faster.
constexpr TrendWindow kTrendWindow{15 * 60 / kTimeScale, 5 * 60 / kTimeScale, 60 / kTimeScale};
constexpr double kForgetUnseen = 24 * 60 * 60 / kTimeScale;

}  // namespace

void keep_readings(const RoomTable& room_table, FreshReadings fresh) {
  const auto options = settings.load();
  if (!options->keeps_history()) {
    // Emptied while no option needs history, so turning one on later starts without old readings.
    if (readings.sensors() != 0) readings.clear();
    return;
  }
  if (!fresh.any()) return;
  try {
    const double now = platform::monotonic_seconds();
    const auto table = dict_devices.load();
    const auto selected = state.load();
    const auto followed = followed_sensor(*table, *selected, options->display.sensor);
    const std::size_t file_entries = table->file_entries();
    std::size_t index = 0;
    for (const auto& [key, record] : table->entries()) {
      // The index must advance for skipped entries too: of_entry tells file entries from broker
      // entries by position.
      if (!fresh.of_entry(index++, file_entries)) continue;
      const bool follow = key == followed || has_room(room_table, key);
      if (!readings.takes(key, follow)) continue;
      // Stays NaN when the record is empty or its last field is no number, and is still handed to
      // the store.
      double co2 = std::numeric_limits<double>::quiet_NaN();
      if (!record.empty()) {
        if (auto c = as_number(record.back())) co2 = as_real(*c);
      }
      // An infinite value is no reading either: the series breaks there.
      if (!std::isfinite(co2)) co2 = std::numeric_limits<double>::quiet_NaN();
      readings.add(key, now, co2, follow);
    }
    readings.drop_unseen_since(now - kForgetUnseen);
  } catch (...) {
    // Out of memory at worst: the readings of this cycle are missed, and the
    // indication must still run.
  }
}

// Empty when the trend is off or the readings give no slope.
std::string_view trend_arrow_of(std::string_view key, const DisplaySettings& display) {
  if (!display.trend) return {};
  const auto slope = trend_slope(readings.recent(key), platform::monotonic_seconds(), kTrendWindow);
  if (!slope) return {};
  return trend_arrow(*slope, display.trend_steady, display.trend_fast);
}

void show_label(Room& room, const DisplaySettings& display, std::string label) {
  std::string guide;
  if (display.label) {
    guide = label_guide(display.trend);
  } else {
    label.clear();
  }
  // Compares both texts, so a label turned off is cleared once and then left alone.
  if (label == room.glance.label && guide == room.glance.guide) return;
  room.icon->set_label(label, guide);
  room.glance.label = std::move(label);
  room.glance.guide = std::move(guide);
}

// True only when the worst sensor changes: keys A, A, B after another key give true, false, true.
bool follow_sensor(Room& room, const DisplaySettings& display, std::string_view key) {
  if (display.sensor != FollowedSensor::worst || key == room.glance.followed) return false;
  room.glance.followed = key;
  return true;
}

void glance_grey(Room& room) {
  const auto options = settings.load();
  if (options->keeps_history() && readings.sensors() != 0) {
    const double now = platform::monotonic_seconds();
    const auto table = dict_devices.load();
    const auto selected = state.load();
    const auto key = room.key.empty() ? followed_sensor(*table, *selected, options->display.sensor)
                                      : std::string_view(room.key);
    // After stale readings were greyed out the table is empty and no single sensor can be picked,
    // so the mark goes to all.
    if (key.empty() || table->empty()) {
      readings.mark_grey_all(now);
    } else {
      readings.mark_grey(key, now);
    }
  }
  show_label(room, options->display, {});
}

}  // namespace tolvek
