#include "selection/menu.hpp"

#include <exception>
#include <iostream>

#include "devicedata/device_table.hpp"
#include "devicedata/sensor_string.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "monitor/alert_mute.hpp"
#include "monitor/followed_sensor.hpp"
#include "monitor/history_keeping.hpp"
#include "monitor/version.hpp"
#include "selection/favourite_file.hpp"

namespace tolvek {

WholeValue<std::string> state;
WholeValue<MenuTexts> menu_texts{default_menu_texts()};

MenuTexts default_menu_texts() {
  return {VERSION_STRING, "scanning... come back later..."};
}

namespace {

platform::MenuItem disabled_item(std::string label) {
  platform::MenuItem item;
  item.label = std::move(label);
  item.enabled = false;
  return item;
}

}  // namespace

std::vector<platform::MenuItem> menu_generator() {
  std::vector<platform::MenuItem> items;
  items.push_back(disabled_item(menu_texts.load()->version));

  try {
    const auto table = dict_devices.load();
    const auto selected = state.load();
    const auto key = followed_sensor(*table, *selected, settings.load()->display.sensor);
    if (auto line = get_sensorstring(*table, key)) items.push_back(disabled_item(*line));
  } catch (...) {
    // The readings line is simply left out when it can't be made.
  }

  // Items of the settings file's options, each only while its option is on.
  if (auto snooze = snooze_menu_item()) items.push_back(std::move(*snooze));
  if (auto history = history_menu_item()) items.push_back(std::move(*history));

  platform::MenuItem select;
  select.label = "Select sensor";
  select.submenu = submenu_generator;
  items.push_back(std::move(select));

  platform::MenuItem quit;
  quit.label = "Quit";
  quit.action = [](platform::Icon& icon, const platform::MenuItem&) { exit_tray(icon); };
  items.push_back(std::move(quit));
  return items;
}

std::vector<platform::MenuItem> submenu_generator() {
  const auto table = dict_devices.load();
  std::vector<platform::MenuItem> items;
  if (table->empty()) {
    items.push_back(disabled_item(menu_texts.load()->placeholder));
    return items;
  }
  items.reserve(table->size());
  for (const auto& entry : table->entries()) {
    const std::string key(entry.first);
    platform::MenuItem item;
    // A device whose readings can't be summarised is still listed, and
    // selectable, under its key, so one bad record never hides the others.
    item.label = get_sensorstring(*table, key).value_or(key);
    item.radio = true;
    item.checked = check_state(key);
    item.action = set_state(key);
    items.push_back(std::move(item));
  }
  return items;
}

std::function<bool(const platform::MenuItem&)> check_state(std::string key) {
  return [key = std::move(key)](const platform::MenuItem&) { return *state.load() == key; };
}

std::function<void(platform::Icon&, const platform::MenuItem&)> set_state(std::string key) {
  return [key = std::move(key)](platform::Icon&, const platform::MenuItem&) {
    state.store(key);
    try {
      write_favourite(configPath, key);
    } catch (const std::exception& e) {
      // The selection holds for this run even when it can't be remembered;
      // the action runs inside the facility's event loop, which must go on.
      std::cerr << "Tolvek Tray: " << e.what() << std::endl;
    }
  };
}

}  // namespace tolvek
