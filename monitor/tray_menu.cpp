/*
 * Gathers what the tray menus show and hands it to menu_generator as one MenuContent. tray_menu
 * serves the main icon and room_menu returns a builder for one room's icon; both load the shared
 * state anew when they run, so a menu reflects the options in force at that moment. Snooze,
 * history and problem items are added when their makers return one.
 */
#include "monitor/tray_menu.hpp"

#include "monitor/alerts/alert_mute.hpp"
#include "monitor/base/followed_sensor.hpp"
#include "monitor/recording/history_keeping.hpp"
#include "monitor/rooms/band_image.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/settings_file/settings_problems.hpp"
#include "monitor/startup/demo.hpp"
#include "monitor/startup/scanner_search.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"

namespace tolvek {

// With FollowedSensor::each, fresh readings are wanted only if some section is a room; a label or
// a number icon is enough alone.
bool fresh_menu_readings_wanted(const Settings& options) {
  return options.display.label || options.display.icon == IconStyle::number ||
         (options.display.sensor == FollowedSensor::each &&
          !room_sections(options.sensors).empty());
}

std::vector<platform::MenuItem> tray_menu() {
  MenuContent content;
  content.version = version_line();
  content.placeholder = sensor_list_placeholder();
  const auto table = dict_devices.load();
  const auto selected = state.load();
  const auto options = settings.load();
  content.readings_key = followed_sensor(*table, *selected, options->display.sensor);
  // Where the readings follow every cycle, the list follows them when shown;
  // building it with the menu each cycle would cost as much as the table.
  content.sensor_list_when_opened = fresh_menu_readings_wanted(*options);
  // The callback holds the same loaded options as the rest of this menu, so its names don't mix
  // with settings stored meanwhile.
  content.sensor_name = [options](std::string_view key) {
    return std::string(sensor_name(*options, key));
  };
  if (auto snooze = snooze_menu_item()) content.before_select.push_back(std::move(*snooze));
  if (auto history = history_menu_item()) content.before_select.push_back(std::move(*history));
  if (auto problems = settings_problems_item()) content.before_quit.push_back(std::move(*problems));
  return menu_generator(std::move(content));
}

platform::MenuBuilder room_menu(std::string key, IconImages images) {
  return [key = std::move(key), images = std::move(images)] {
    MenuContent content;
    content.version = version_line();
    const auto options = settings.load();
    // Engaged even when no room follows, so an empty list stays distinct from one that was never
    // set.
    content.room_keys.emplace();
    for (const std::size_t i : room_sections(options->sensors)) {
      content.room_keys->push_back(options->sensors[i].key);
    }
    content.sensor_name = [options](std::string_view k) {
      return std::string(sensor_name(*options, k));
    };
    // Refers to the images held by the builder itself, so this callback must not outlive the
    // builder.
    content.room_image = [&images](std::string_view k) {
      return gauge_image(images, room_band(k));
    };
    if (auto snooze = snooze_menu_item()) content.before_select.push_back(std::move(*snooze));
    if (auto history = history_menu_item(key)) content.before_select.push_back(std::move(*history));
    if (auto problems = settings_problems_item())
      content.before_quit.push_back(std::move(*problems));
    return menu_generator(std::move(content));
  };
}

}  // namespace tolvek
