#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/room_icon.hpp"
#include "platform/tray.hpp"

namespace tolvek::platform {

class WindowsIcon;

// A room's icon: one more icon of the program's window, known by its id.
// Its visible flag, sleep and stop are the program icon's; everything else
// acts on its own icon, on the window thread. Destroying it removes the
// icon from the tray.
class RoomIcon final : public RoomOf<WindowsIcon> {
 public:
  explicit RoomIcon(WindowsIcon& program) : RoomOf(program) {}
  ~RoomIcon() override;
  RoomIcon(const RoomIcon&) = delete;
  RoomIcon& operator=(const RoomIcon&) = delete;

  // The id the window gave the room's icon, once made.
  void attach(UINT id) { id_ = id; }
  UINT id() const { return id_; }

  void run(std::function<void(Icon&)> setup) override;
  void set_image(ImagePtr image) override;
  void set_tooltip(std::string text) override;
  void rebuild_menu() override;
  void refresh_menu_labels() override;
  void show_notification(std::string message, std::string title) override;
  void withdraw_notification() override;

 private:
  UINT id_ = 0;
};

}  // namespace tolvek::platform
