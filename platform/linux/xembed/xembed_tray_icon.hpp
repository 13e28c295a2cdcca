#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/files/files.hpp"
#include "platform/linux/item/item.hpp"
#include "platform/linux/xembed/bus_source.hpp"
#include "platform/linux/xembed/face_icon.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
}

namespace tolvek::platform {

class XembedRoomIcon;

// The tray facility as a GTK status icon docked in an XEmbed system tray,
// and one more status icon for each room (while any is there, they stand
// in for the program's). The thread that calls run() runs the GTK main loop
// and is the only one that touches GTK or the bus; the operations other
// threads may call post a task to it.
class XembedTrayIcon final : public FaceIcon {
 public:
  XembedTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name, ImagePtr image,
                 MenuBuilder menu, IconHome home = {});
  // Its room icons must be gone before it.
  ~XembedTrayIcon() override;

  void run(std::function<void(Icon&)> setup) override;
  void stop() override;
  void set_visible(bool visible) override;
  bool visible() const override;
  void sleep(double seconds) override;
  void show_notice(std::string kind, std::string message, std::string title) override;
  void withdraw_notice(std::string kind) override;
  std::unique_ptr<Icon> add_room_icon(RoomIdentity room, ImagePtr image, MenuBuilder menu) override;

 protected:
  void with_face(std::function<void(Face&)> task) override;

 private:
  friend class XembedRoomIcon;

  void post(std::function<void()> task);
  static gboolean run_tasks(gpointer self);
  // Shows the rooms' icons while the icon is visible, the program's only
  // while there are none.
  void show_visible();
  // Where the user finds the icon now: docked in a tray or not.
  IconPlace place() const;
  // For the rooms' icons: as with_face, with room `id`'s face.
  void with_room(int id, std::function<void(Face&)> task);
  void drop_room(int id);

  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<BusSource> bus_;
  std::string name_;
  std::unique_ptr<Face> face_;
  // The rooms' faces in the order they came; GTK thread.
  std::vector<std::pair<int, std::unique_ptr<Face>>> rooms_;
  std::unique_ptr<HomeBusName> home_;
  std::exception_ptr loop_failure_;

  VisibleFlag visible_;

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  guint tasks_source_ = 0;
  bool stop_requested_ = false;
  bool finished_ = false;
  int last_room_ = 0;
};

}  // namespace tolvek::platform
