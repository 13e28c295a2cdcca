#include "monitor/fresh_menu.hpp"

#include <string>
#include <vector>

#include "monitor/monitor_state.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/tray_menu.hpp"

namespace tolvek {

std::string menu_readings_text(const std::vector<platform::MenuItem>& menu) {
  std::string text;
  for (const auto& item : menu) {
    text += item.label;
    text += '\n';
  }
  return text;
}

void refresh_menu_readings(MonitorState& monitor, platform::Icon& icon) {
  std::string& menu_text_seen = monitor.menu_text_seen;
  const RoomTable& table = monitor.room_table;
  try {
    // Grey cycles rebuild the program's menu anyway.
    if (!fresh_menu_readings_wanted(*settings.load()) ||
        (table.room_count == 1 && monitor.previous_color() == "grey")) {
      menu_text_seen.clear();
      return;
    }
    std::string text = menu_readings_text(table.room_count > 1 ? room_menu("", {})() : tray_menu());
    // The first cycle in this mode refreshes too: the menu shown may be from
    // any earlier cycle.
    if (text == menu_text_seen) return;
    menu_text_seen = std::move(text);
    if (table.room_count == 1) icon.refresh_menu_labels();
    for (std::size_t i = 1; i < table.room_count; ++i) table.rooms[i].icon->refresh_menu_labels();
  } catch (...) {
    // A menu that can't be made now is made again next cycle; the monitor
    // must go on.
    menu_text_seen.clear();
  }
}

}  // namespace tolvek
