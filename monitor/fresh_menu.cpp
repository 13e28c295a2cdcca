#include "monitor/fresh_menu.hpp"

#include <string>
#include <vector>

#include "monitor/co2_indication.hpp"
#include "monitor/rooms/room.hpp"
#include "monitor/tray_menu.hpp"

namespace tolvek {

namespace {

// The text of the last cycle's menu; empty while not followed.
std::string menu_text_seen;

}  // namespace

std::string menu_readings_text(const std::vector<platform::MenuItem>& menu) {
  std::string text;
  for (const auto& item : menu) {
    text += item.label;
    text += '\n';
  }
  return text;
}

void refresh_menu_readings(platform::Icon& icon) {
  try {
    // Grey cycles rebuild the program's menu anyway.
    if (!fresh_menu_readings_wanted(*settings.load()) ||
        (room_count == 1 && previous_color == "grey")) {
      menu_text_seen.clear();
      return;
    }
    std::string text = menu_readings_text(room_count > 1 ? room_menu("", {})() : tray_menu());
    // The first cycle in this mode refreshes too: the menu shown may be from
    // any earlier cycle.
    if (text == menu_text_seen) return;
    menu_text_seen = std::move(text);
    if (room_count == 1) icon.refresh_menu_labels();
    for (std::size_t i = 1; i < room_count; ++i) rooms[i].icon->refresh_menu_labels();
  } catch (...) {
    // A menu that can't be made now is made again next cycle; the monitor
    // must go on.
    menu_text_seen.clear();
  }
}

void reset_menu_readings() {
  menu_text_seen.clear();
}

}  // namespace tolvek
