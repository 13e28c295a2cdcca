#pragma once

#include <functional>
#include <string>

#include "platform/linux/xembed/face_icon.hpp"
#include "platform/linux/xembed/xembed_tray_icon.hpp"
#include "platform/room_icon.hpp"

namespace tolvek::platform {

// A room's own status icon beside the program's: its image, tooltip, menu
// and notification are its own; its visible flag, sleep and stop are the
// program icon's. Freeing it takes its status icon out of the tray on the
// GTK thread; it must go before the program's icon.
class XembedRoomIcon final : public RoomOf<XembedTrayIcon, FaceIcon> {
 public:
  XembedRoomIcon(XembedTrayIcon& program, int id, ImagePtr image)
      : RoomOf(program, std::move(image)), id_(id) {}
  ~XembedRoomIcon() override { program_.drop_room(id_); }
  XembedRoomIcon(const XembedRoomIcon&) = delete;
  XembedRoomIcon& operator=(const XembedRoomIcon&) = delete;

  // Shown by the program icon's loop; it has none of its own.
  void run(std::function<void(Icon&)> /*setup*/) override {}

 protected:
  void with_face(std::function<void(Face&)> task) override {
    program_.with_room(id_, std::move(task));
  }

 private:
  const int id_;
};

}  // namespace tolvek::platform
