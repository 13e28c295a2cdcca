#include "monitor/rooms/room.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <mutex>
#include <vector>

#include "devicedata/sensor_id.hpp"
#include "settings/settings.hpp"

namespace tolvek {

namespace {

// The room icons shown, for the event thread's menu actions; guarded by
// `shown_mutex`, which is never held while an icon is called. Shared, so that
// an icon removed meanwhile lives until such an action is done with it.
std::mutex shown_mutex;
std::vector<std::shared_ptr<platform::Icon>> shown_icons;
// Each room's key and band, for the menus; guarded by `shown_mutex`.
std::vector<std::pair<std::string, std::string>> shown_bands;

// The room icons the settings ask for, in the order of their sections.
std::vector<platform::RoomIdentity> wanted_rooms(RoomTable& table, const Settings& options) {
  std::vector<platform::RoomIdentity> wanted;
  if (options.display.sensor != FollowedSensor::each) return wanted;
  std::vector<std::string> keys;
  for (const auto& section : options.sensors) keys.push_back(section.key);
  // Ids from every section's key, so that turning one icon off never renames
  // another.
  const auto ids = sensor_ids(keys);
  for (const std::size_t i : room_sections(options.sensors)) {
    const SensorSection& section = options.sensors[i];
    wanted.push_back({section.key, "tolvek-tray-" + ids[i],
                      "Tolvek Tray: " + (section.name.empty() ? section.key : section.name)});
  }
  const auto asked = static_cast<std::size_t>(
      std::count_if(options.sensors.begin(), options.sensors.end(),
                    [](const SensorSection& section) { return section.own_icon; }));
  if (asked > kMaxRoomIcons && !table.told_too_many) {
    std::cerr << "Tolvek Tray: " << asked << " sensors have own_icon on; the first "
              << kMaxRoomIcons << " get an icon" << std::endl;
  }
  table.told_too_many = asked > kMaxRoomIcons;
  return wanted;
}

void publish_shown_icons(const RoomTable& table) {
  std::vector<std::shared_ptr<platform::Icon>> icons;
  for (std::size_t i = 1; i < table.room_count; ++i) icons.push_back(table.rooms[i].own_icon);
  std::lock_guard lock(shown_mutex);
  shown_icons = std::move(icons);
}

}  // namespace

std::vector<std::size_t> room_sections(const std::vector<SensorSection>& sensors) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < sensors.size() && shown.size() < kMaxRoomIcons; ++i) {
    if (sensors[i].own_icon) shown.push_back(i);
  }
  return shown;
}

Room& program_room(RoomTable& table, platform::Icon& icon) {
  table.rooms[0].icon = &icon;
  return table.rooms[0];
}

bool has_room(const RoomTable& table, std::string_view key) {
  const auto& rooms = table.rooms;
  return std::any_of(rooms.begin() + 1,
                     rooms.begin() + static_cast<std::ptrdiff_t>(table.room_count),
                     [&](const Room& room) { return room.key == key; });
}

void for_each_shown_icon(platform::Icon& icon, const std::function<void(platform::Icon&)>& act) {
  std::vector<std::shared_ptr<platform::Icon>> icons;
  {
    std::lock_guard lock(shown_mutex);
    icons = shown_icons;
  }
  act(icon);
  for (const auto& other : icons) {
    if (other.get() != &icon) act(*other);
  }
}

void follow_rooms(RoomTable& table, platform::Icon& icon, const IconImages& images,
                  const RoomMenu& room_menu) {
  auto& rooms = table.rooms;
  auto& room_count = table.room_count;
  program_room(table, icon);
  const auto wanted = table.told_single_icon ? std::vector<platform::RoomIdentity>{}
                                             : wanted_rooms(table, *settings.load());

  // Rooms whose section went, or whose name changed, leave; the others keep
  // their icon and their state.
  std::size_t kept = 1;
  for (std::size_t i = 1; i < room_count; ++i) {
    const auto it = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) {
      return w.key == rooms[i].key && w.id == rooms[i].id && w.title == rooms[i].title;
    });
    if (it == wanted.end()) continue;
    if (kept != i) rooms[kept] = std::move(rooms[i]);
    ++kept;
  }
  const bool left = kept != room_count;
  for (std::size_t i = kept; i < room_count; ++i) rooms[i] = Room{};
  room_count = kept;
  // Gone before any new one comes, so a host never sees one Id twice.
  if (left) publish_shown_icons(table);
  bool added = false;

  for (const auto& identity : wanted) {
    if (has_room(table, identity.key)) continue;
    std::unique_ptr<platform::Icon> own;
    try {
      own = icon.add_room_icon(identity, images.grey, room_menu(identity.key, images));
      table.told_failure = false;
    } catch (const std::exception& e) {
      // Tried again next cycle; said once while it fails.
      if (!table.told_failure) std::cerr << "Tolvek Tray: " << e.what() << std::endl;
      table.told_failure = true;
      break;
    }
    if (!own) {
      std::cerr << "Tolvek Tray: this tray cannot show an icon for each room; sensor = each "
                   "follows the selected sensor"
                << std::endl;
      table.told_single_icon = true;
      break;
    }
    Room& room = rooms[room_count++];
    room = Room{};
    room.key = identity.key;
    room.id = identity.id;
    room.title = identity.title;
    room.own_icon = std::move(own);
    room.icon = room.own_icon.get();
    room.fresh_icon = true;
    added = true;
  }
  if (!left && !added) return;
  if (added) publish_shown_icons(table);
  // Every room's menu has a line for each room; a new icon built its own.
  for (std::size_t i = 1; i < room_count; ++i) {
    try {
      if (!rooms[i].fresh_icon) rooms[i].icon->rebuild_menu();
    } catch (...) {
      // The menu is rebuilt with the room's next change.
    }
  }
}

void show_room_band(const Room& room, std::string_view band) {
  if (room.key.empty()) return;
  std::lock_guard lock(shown_mutex);
  for (auto& [key, shown] : shown_bands) {
    if (key == room.key) {
      shown = band;
      return;
    }
  }
  shown_bands.emplace_back(room.key, band);
}

void follow_room_bands(RoomTable& table) {
  const auto& rooms = table.rooms;
  const std::size_t room_count = table.room_count;
  auto& menu_bands = table.menu_bands;
  std::vector<std::pair<std::string, std::string>> bands;
  for (std::size_t i = 1; i < room_count; ++i) {
    bands.emplace_back(rooms[i].key, rooms[i].previous_color);
  }
  if (bands == menu_bands) return;
  {
    std::lock_guard lock(shown_mutex);
    shown_bands = bands;
  }
  // A room whose band changed rebuilt its menu then, with the bands of the
  // rooms before it; a later room's change, or another's when its own band
  // held, is not in it yet. A room not shown before was grey.
  const auto before = [&menu_bands](const Room& room) {
    for (const auto& [key, band] : menu_bands) {
      if (key == room.key) return band;
    }
    return std::string("grey");
  };
  std::size_t last_changed = 0;
  std::vector<bool> changed(room_count, false);
  for (std::size_t i = 1; i < room_count; ++i) {
    changed[i] = before(rooms[i]) != rooms[i].previous_color;
    if (changed[i]) last_changed = i;
  }
  menu_bands = std::move(bands);
  for (std::size_t i = 1; last_changed != 0 && i < room_count; ++i) {
    if (changed[i] && i >= last_changed) continue;
    try {
      rooms[i].icon->rebuild_menu();
    } catch (...) {
      // The menu is rebuilt with the next change.
    }
  }
}

std::string room_band(std::string_view key) {
  std::lock_guard lock(shown_mutex);
  for (const auto& [k, band] : shown_bands) {
    if (k == key) return band;
  }
  return "grey";
}

void reset_rooms(RoomTable& table) {
  for (auto& room : table.rooms) room = Room{};
  table.room_count = 1;
  table.told_single_icon = false;
  table.told_too_many = false;
  table.told_failure = false;
  table.menu_bands.clear();
  std::lock_guard lock(shown_mutex);
  shown_icons.clear();
  shown_bands.clear();
}

}  // namespace tolvek
