#pragma once

#include <functional>
#include <utility>

#include "platform/tray.hpp"

namespace tolvek::platform {

// A room's icon beside the program's icon. Its loop, visible flag, sleep
// and stop are the program icon's, so Quit from a room's menu ends the
// program and hiding the program's icon hides the rooms' too; what it shows
// (image, tooltip, menu, notifications) is `Face`'s, the backend's own
// icon operations. A room overrides only what it does otherwise.
template <typename Program, typename Face = Icon>
class RoomOf : public Face {
 public:
  void run(std::function<void(Icon&)> setup) override { program_.run(std::move(setup)); }
  void stop() override { program_.stop(); }
  void set_visible(bool visible) override { program_.set_visible(visible); }
  bool visible() const override { return program_.visible(); }
  void sleep(double seconds) override { program_.sleep(seconds); }

 protected:
  // `face_args` make the Face part.
  template <typename... FaceArgs>
  explicit RoomOf(Program& program, FaceArgs&&... face_args)
      : Face(std::forward<FaceArgs>(face_args)...), program_(program) {}

  Program& program_;
};

}  // namespace tolvek::platform
