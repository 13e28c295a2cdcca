/*
 * Turns calls on a room's icon into tasks that look the icon up by id when they run on the window
 * thread, so a task outliving its room does nothing.
 */
#include "platform/windows/room_icon_windows.hpp"

#include <stdexcept>
#include <utility>

#include "platform/windows/tray_icon_windows.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

RoomIcon::~RoomIcon() {
  // Still 0 when making the icon failed before attach(), so there is nothing to remove.
  if (id_ != 0) {
    program_.remove_room(id_);
  }
}

void RoomIcon::run(std::function<void(Icon&)> /*setup*/) {
  throw std::logic_error("a room's icon runs in the program icon's event loop");
}

void RoomIcon::set_image(ImagePtr image) {
  // Checked here so the caller gets the exception; a posted task's failure is swallowed.
  if (!image) {
    throw std::invalid_argument("set_image: no image");
  }
  program_.with_icon(id_, [image = std::move(image)](ShellIcon& icon) { icon.set_image(image); });
}

void RoomIcon::set_tooltip(std::string text) {
  program_.with_icon(id_, [tip = widen(text)](ShellIcon& icon) { icon.set_tip(tip); });
}

void RoomIcon::rebuild_menu() {
  program_.with_icon(id_, [](ShellIcon& icon) { icon.build_menu(); });
}

void RoomIcon::refresh_menu_labels() {
  program_.with_icon(id_, [](ShellIcon& icon) { icon.refresh_menu_labels(); });
}

void RoomIcon::show_notification(std::string message, std::string title) {
  // Widened before queuing, so the task owns its text.
  program_.with_icon(id_, [text = widen(message), heading = widen(title)](ShellIcon& icon) {
    icon.show_alert(heading, text);
  });
}

void RoomIcon::withdraw_notification() {
  program_.with_icon(id_, [](ShellIcon& icon) { icon.withdraw_alert(); });
}

}  // namespace tolvek::platform
