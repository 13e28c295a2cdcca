/*
 * Builds the tray's main menu and its sensor submenu from the device table and the content the
 * caller hands in, and carries out the choice of a sensor. The items of the submenu carry closures
 * that own their device key: one compares it with the shared `state` to set the mark, the other
 * stores it there and then writes the favourite file. Labels are made while the items are built,
 * but the marks are worked out when asked for.
 */
#include "selection/menu.hpp"

#include <exception>
#include <iostream>

#include "devicedata/device_table.hpp"
#include "devicedata/sensor_string.hpp"
#include "monitor/Tolvek_tray.hpp"
#include "selection/favourite_file.hpp"

namespace tolvek {

WholeValue<std::string> state;

namespace {

platform::MenuItem disabled_item(std::string label) {
  platform::MenuItem item;
  item.label = std::move(label);
  item.enabled = false;
  return item;
}

}  // namespace

std::vector<platform::MenuItem> menu_generator(MenuContent content) {
  std::vector<platform::MenuItem> items;
  items.push_back(disabled_item(std::move(content.version)));

  // Loaded once, so that all the readings lines of one menu come from the same table.
  const auto table = dict_devices.load();
  const auto readings_line = [&](const std::string& key, bool room) {
    try {
      const std::string name = content.sensor_name ? content.sensor_name(key) : std::string();
      auto line = get_sensorstring(*table, key, name);
      if (!line) return;
      items.push_back(disabled_item(*line));
      // The line is already in the menu here, so an image that throws costs only the icon.
      if (room && content.room_image) items.back().icon = content.room_image(key);
    } catch (...) {
      // A readings line is simply left out when it can't be made.
    }
  };
  // A list that is set but empty still counts as rooms: there is then no readings line, and no
  // "Select sensor" further down.
  if (content.room_keys) {
    for (const auto& key : *content.room_keys) readings_line(key, true);
  } else {
    readings_line(content.readings_key, false);
  }

  for (auto& item : content.before_select) items.push_back(std::move(item));

  if (!content.room_keys) {
    platform::MenuItem select;
    select.label = "Select sensor";
    select.submenu_when_opened = content.sensor_list_when_opened;
    // The closure owns both values, since `content` ends with this call. Once sensor_name is moved
    // out, readings_line must not be called any more.
    select.submenu = [names = std::move(content.sensor_name),
                      placeholder = std::move(content.placeholder)] {
      return submenu_generator(names, placeholder);
    };
    items.push_back(std::move(select));
  }

  for (auto& item : content.before_quit) items.push_back(std::move(item));

  platform::MenuItem quit;
  quit.label = "Quit";
  quit.action = [](platform::Icon& icon, const platform::MenuItem&) { exit_tray(icon); };
  items.push_back(std::move(quit));
  return items;
}

std::vector<platform::MenuItem> submenu_generator(const SensorNames& sensor_name,
                                                  const std::string& placeholder) {
  const auto table = dict_devices.load();
  std::vector<platform::MenuItem> items;
  if (table->empty()) {
    items.push_back(disabled_item(placeholder));
    return items;
  }
  items.reserve(table->size());
  for (const auto& entry : table->entries()) {
    const std::string key(entry.first);
    platform::MenuItem item;
    // A device whose readings can't be summarised is still listed, and
    // selectable, under its name or key, so one bad record never hides the
    // others.
    const std::string name = sensor_name ? sensor_name(key) : std::string();
    item.label = get_sensorstring(*table, key, name).value_or(name.empty() ? key : name);
    item.radio = true;
    item.checked = check_state(key);
    item.action = set_state(key);
    items.push_back(std::move(item));
  }
  return items;
}

std::function<bool(const platform::MenuItem&)> check_state(std::string key) {
  // Loads `state` at each call, so the mark follows a later selection without new items.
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
