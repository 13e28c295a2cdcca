#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/item/item.hpp"
#include "platform/linux/switching/tray_choice.hpp"
#include "platform/tray.hpp"

namespace tolvek::platform {

// A backend, freed the way its maker says (the XEmbed module frees its own).
using Backend = std::unique_ptr<Icon, void (*)(Icon*)>;

// The icon as the program sees it, shown through one backend at a time and
// moved to another while the program runs. It keeps what the program last
// asked for (image, tooltip, visibility, the notification and notices on
// screen) and gives it to each new backend; the menu's actions always get this icon.
// Rooms' icons are kept the same way and made again on each new backend, in
// the order they came, before the backend's own icon is shown. A backend's
// room icon is freed on the monitor thread under this icon's lock, so its
// destructor must not wait for the backend's event thread.
//
// The follower, which finds where the icon should be, runs only while it is
// needed: from the start, and again whenever a backend says the watcher has
// gone, until it finds the icon an item with a watcher there. So an icon
// that stays a StatusNotifierItem costs no thread and no connection for it.
//
// Threads: the thread that calls run() runs each backend's event loop in
// turn, and makes and frees the backends. The follower runs on a thread of
// its own while at work and only asks for moves; the monitor thread only
// posts, as with a single backend.
class SwitchingIcon final : public Icon {
 public:
  // Makes a backend on the thread that calls run(), with the icon's image,
  // menu and home; the backend calls `watcher_gone` (from any thread) when
  // it finds the StatusNotifierWatcher gone. May throw; a failure to make
  // the first one ends the program.
  using MakeBackend = std::function<Backend(TrayBackend, ImagePtr, MenuBuilder, IconHome,
                                            std::function<void()> watcher_gone)>;
  struct Follower {
    // Follows the trays from `current` (the kind of backend shown or being
    // made), calling `move_to` whenever the icon should move, until the
    // icon needs no following or `stop` was called.
    std::function<void(TrayBackend current, const std::function<void(TrayBackend)>& move_to)> run;
    // Any thread. Ends the run at work and any later one at once.
    std::function<void()> stop;
  };

  SwitchingIcon(TrayBackend first, ImagePtr image, MenuBuilder menu, MakeBackend make,
                Follower follower, IconHome home = {});
  ~SwitchingIcon() override;

  void run(std::function<void(Icon&)> setup) override;
  void stop() override;
  void set_visible(bool visible) override;
  bool visible() const override;
  void sleep(double seconds) override;
  void set_image(ImagePtr image) override;
  void set_tooltip(std::string text) override;
  void set_label(std::string label, std::string guide) override;
  void rebuild_menu() override;
  void refresh_menu_labels() override;
  void show_notification(std::string message, std::string title) override;
  void withdraw_notification() override;
  void show_notification_with_action(std::string message, std::string title,
                                     NotificationAction action) override;
  void show_critical_notification(std::string message, std::string title,
                                  std::optional<NotificationAction> action) override;
  void show_notice(std::string kind, std::string message, std::string title) override;
  void withdraw_notice(std::string kind) override;
  // Monitor thread. Null only when the backend shown now cannot show rooms;
  // one made while moving shows once the next backend is there.
  std::unique_ptr<Icon> add_room_icon(RoomIdentity room, ImagePtr image, MenuBuilder menu) override;

  // Any thread. Ends the current backend's loop and shows the icon through
  // a new backend of kind `backend`.
  void move_to(TrayBackend backend);
  // Any thread. Starts the follower unless it is at work; then it runs once
  // more when it is done, so a change it may have missed is looked at.
  void follow();

 private:
  struct Notification {
    std::string message;
    std::string title;
    std::optional<NotificationAction> action;  // bound to this icon
    bool critical = false;
  };
  struct Label {
    std::string label;
    std::string guide;
  };
  class Room;

  // Under mutex_: shows `notification_` through the backend.
  void show_on_backend();
  // Under mutex_: makes the rooms' icons on the new backend.
  void replay_rooms();

  // Runs the backends' loops, moving between them, until stop().
  void serve();
  // The follower's thread: runs it as often as asked.
  void follow_while_asked();
  void end_following();
  Backend make(TrayBackend kind, ImagePtr image);
  // Under mutex_: gives the new backend what the program asked for so far.
  void replay();
  void stop_backend();

  MenuBuilder menu_;  // bound to this icon
  IconHome home_;     // bound to this icon
  MakeBackend make_;
  Follower follower_;
  VisibleFlag visible_;

  std::mutex mutex_;
  Backend backend_;   // null while moving
  TrayBackend kind_;  // of backend_, or of the one being made
  bool backend_stopping_ = false;
  std::optional<TrayBackend> next_;
  bool stop_requested_ = false;
  ImagePtr image_;
  std::optional<std::string> tooltip_;
  std::optional<Label> label_;
  std::optional<Notification> notification_;
  std::vector<Room*> rooms_;  // in the order they came
  bool told_no_rooms_ = false;

  std::mutex follow_mutex_;
  std::thread follower_thread_;
  bool following_ = false;     // the thread is at work
  bool follow_again_ = false;  // asked for while at work
  bool following_over_ = false;
  struct Notice {
    std::string message;
    std::string title;
  };
  std::map<std::string, Notice> notices_;  // by kind
};

// The menu builder with every action, in submenus too, called with `icon`
// instead of the backend that shows the menu.
MenuBuilder bind_menu(MenuBuilder builder, Icon& icon);
// The same for the answer to another start.
IconHome bind_home(IconHome home, Icon& icon);

}  // namespace tolvek::platform
