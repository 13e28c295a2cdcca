#include "platform/linux/switching/switching_icon.hpp"

#include <exception>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/monitor_thread.hpp"
#include "platform/room_icon.hpp"

namespace tolvek::platform {

MenuBuilder bind_menu(MenuBuilder builder, Icon& icon) {
  if (!builder) return builder;
  return [builder = std::move(builder), &icon] {
    std::vector<MenuItem> items = builder();
    for (MenuItem& item : items) {
      if (item.action) {
        item.action = [action = std::move(item.action), &icon](Icon&, const MenuItem& chosen) {
          action(icon, chosen);
        };
      }
      // Bound when the backend builds the submenu, so no deeper than it goes.
      item.submenu = bind_menu(std::move(item.submenu), icon);
    }
    return items;
  };
}

IconHome bind_home(IconHome home, Icon& icon) {
  if (home.another_start) {
    home.another_start = [another_start = std::move(home.another_start), &icon](
                             Icon&, IconPlace place) { another_start(icon, place); };
  }
  if (home.another_copy) {
    home.another_copy = [another_copy = std::move(home.another_copy), &icon](Icon&) {
      another_copy(icon);
    };
  }
  return home;
}

namespace {

template <typename Notification>
void show_notification_on(Icon& backend, const Notification& n) {
  if (n.critical) {
    backend.show_critical_notification(n.message, n.title, n.action);
  } else if (n.action) {
    backend.show_notification_with_action(n.message, n.title, *n.action);
  } else {
    backend.show_notification(n.message, n.title);
  }
}

}  // namespace

// A room's icon as the monitor holds it: what the program last asked of it,
// and the current backend's icon for it (none while moving, or where the
// backend shows no rooms). Its state is guarded by the owner's mutex_.
class SwitchingIcon::Room final : public RoomOf<SwitchingIcon> {
 public:
  Room(SwitchingIcon& owner, RoomIdentity identity, ImagePtr image, MenuBuilder menu)
      : RoomOf(owner),
        identity_(std::move(identity)),
        image_(std::move(image)),
        // The actions get the program's icon, which outlives every room.
        menu_(bind_menu(std::move(menu), owner)) {}

  // The monitor thread, while the owner serves or after: under the lock, so
  // the backend it belongs to is still there.
  ~Room() override {
    std::lock_guard lock(program_.mutex_);
    std::erase(program_.rooms_, this);
    shown_.reset();
  }

  // Under the owner's mutex_: made on `backend` and given what the program
  // asked for; false where the backend shows no rooms.
  bool show_on(Icon& backend) {
    shown_ = backend.add_room_icon(identity_, image_, menu_);
    if (!shown_) return false;
    if (tooltip_) shown_->set_tooltip(*tooltip_);
    if (label_) shown_->set_label(label_->label, label_->guide);
    if (notification_) show_notification_on(*shown_, *notification_);
    return true;
  }
  // Under the owner's mutex_: the backend's icon, to be freed before it.
  std::unique_ptr<Icon> take_shown() { return std::move(shown_); }
  // Under the owner's mutex_, before a move: closed here, the next backend
  // shows it again.
  void withdraw_for_move() {
    if (shown_ && notification_) shown_->withdraw_notification();
  }

  void set_image(ImagePtr image) override {
    std::lock_guard lock(program_.mutex_);
    if (image) image_ = image;
    if (shown_) shown_->set_image(std::move(image));
  }
  void set_tooltip(std::string text) override {
    std::lock_guard lock(program_.mutex_);
    tooltip_ = text;
    if (shown_) shown_->set_tooltip(std::move(text));
  }
  void set_label(std::string label, std::string guide) override {
    std::lock_guard lock(program_.mutex_);
    label_ = Label{label, guide};
    if (shown_) shown_->set_label(std::move(label), std::move(guide));
  }
  void rebuild_menu() override {
    std::lock_guard lock(program_.mutex_);
    if (shown_) shown_->rebuild_menu();
  }
  void refresh_menu_labels() override {
    std::lock_guard lock(program_.mutex_);
    if (shown_) shown_->refresh_menu_labels();
  }
  void show_notification(std::string message, std::string title) override {
    keep_and_show(Notification{std::move(message), std::move(title), std::nullopt});
  }
  void show_notification_with_action(std::string message, std::string title,
                                     NotificationAction action) override {
    action.run = [&owner = program_, run = std::move(action.run)](Icon&) { run(owner); };
    keep_and_show(Notification{std::move(message), std::move(title), std::move(action)});
  }
  void show_critical_notification(std::string message, std::string title,
                                  std::optional<NotificationAction> action) override {
    if (action)
      action->run = [&owner = program_, run = std::move(action->run)](Icon&) { run(owner); };
    keep_and_show(Notification{std::move(message), std::move(title), std::move(action), true});
  }
  void withdraw_notification() override {
    std::lock_guard lock(program_.mutex_);
    notification_.reset();
    if (shown_) shown_->withdraw_notification();
  }
  // Notices are the program's.
  void show_notice(std::string kind, std::string message, std::string title) override {
    program_.show_notice(std::move(kind), std::move(message), std::move(title));
  }
  void withdraw_notice(std::string kind) override { program_.withdraw_notice(std::move(kind)); }

 private:
  void keep_and_show(Notification notification) {
    std::lock_guard lock(program_.mutex_);
    notification_ = std::move(notification);
    if (shown_) show_notification_on(*shown_, *notification_);
  }

  RoomIdentity identity_;
  ImagePtr image_;
  MenuBuilder menu_;
  std::optional<std::string> tooltip_;
  std::optional<Label> label_;
  std::optional<Notification> notification_;
  std::unique_ptr<Icon> shown_;
};

SwitchingIcon::SwitchingIcon(TrayBackend first, ImagePtr image, MenuBuilder menu, MakeBackend make,
                             Follower follower, IconHome home)
    : menu_(bind_menu(std::move(menu), *this)),
      home_(bind_home(std::move(home), *this)),
      make_(std::move(make)),
      follower_(std::move(follower)),
      backend_(this->make(first, image)),
      kind_(first),
      image_(std::move(image)) {}

// The backend goes on the thread that made it and ran its loop.
SwitchingIcon::~SwitchingIcon() {
  end_following();
}

Backend SwitchingIcon::make(TrayBackend kind, ImagePtr image) {
  return make_(kind, std::move(image), menu_, home_, [this] { follow(); });
}

void SwitchingIcon::run(std::function<void(Icon&)> setup) {
  MonitorThread monitor(*this, std::move(setup));
  follow();

  std::exception_ptr loop_failure;
  try {
    serve();
  } catch (...) {
    loop_failure = std::current_exception();
  }
  end_following();
  // The monitor ends once it finds the icon hidden; make sure it does.
  visible_.set(false);
  const std::exception_ptr setup_failure = monitor.finish(loop_failure);

  if (loop_failure) std::rethrow_exception(loop_failure);
  if (setup_failure) std::rethrow_exception(setup_failure);
}

void SwitchingIcon::serve() {
  while (true) {
    Icon* current = nullptr;
    {
      std::lock_guard lock(mutex_);
      current = backend_.get();
    }
    // Only this thread replaces backend_, so `current` stays valid.
    current->run([](Icon&) {});

    TrayBackend next;
    Backend old{nullptr, [](Icon*) {}};
    std::vector<std::unique_ptr<Icon>> old_rooms;
    {
      std::lock_guard lock(mutex_);
      // A backend that ends unasked ends the program (Quit, or its loop).
      if (stop_requested_ || !next_) return;
      next = *next_;
      next_.reset();
      kind_ = next;
      old = std::move(backend_);
      backend_stopping_ = false;
      for (Room* room : rooms_) old_rooms.push_back(room->take_shown());
    }
    // Gone from its tray before the icon shows up in the next one; the
    // rooms' icons before the backend they belong to.
    old_rooms.clear();
    old.reset();

    ImagePtr image;
    {
      std::lock_guard lock(mutex_);
      image = image_;
    }
    // The new backend asks for the home's bus name again on its connection.
    Backend fresh = make(next, std::move(image));

    std::lock_guard lock(mutex_);
    backend_ = std::move(fresh);
    // Before the backend's icon is shown, so a backend that hides its own
    // icon for rooms never shows it in between.
    replay_rooms();
    replay();
    // Asked for while there was no backend to stop.
    if (stop_requested_ || next_) stop_backend();
  }
}

void SwitchingIcon::replay() {
  if (image_) backend_->set_image(image_);
  if (tooltip_) backend_->set_tooltip(*tooltip_);
  if (label_) backend_->set_label(label_->label, label_->guide);
  backend_->set_visible(visible_.get());
  if (notification_) show_on_backend();
  for (const auto& [kind, notice] : notices_)
    backend_->show_notice(kind, notice.message, notice.title);
}

void SwitchingIcon::replay_rooms() {
  for (Room* room : rooms_) {
    if (room->show_on(*backend_)) continue;
    // The program's icon shows instead, following the selected sensor.
    if (!told_no_rooms_) {
      std::cerr << "Tolvek Tray: the rooms' icons wait for a tray that shows several; this "
                   "one shows the program's icon"
                << std::endl;
    }
    told_no_rooms_ = true;
    return;
  }
}

void SwitchingIcon::show_on_backend() {
  show_notification_on(*backend_, *notification_);
}

std::unique_ptr<Icon> SwitchingIcon::add_room_icon(RoomIdentity room, ImagePtr image,
                                                   MenuBuilder menu) {
  auto own = std::make_unique<Room>(*this, std::move(room), std::move(image), std::move(menu));
  {
    std::lock_guard lock(mutex_);
    if (!backend_ || own->show_on(*backend_)) {
      rooms_.push_back(own.get());
      return own;
    }
  }
  // Freed outside the lock, which its destructor takes.
  return nullptr;
}

void SwitchingIcon::stop_backend() {
  if (!backend_ || backend_stopping_) return;
  backend_stopping_ = true;
  backend_->stop();
}

void SwitchingIcon::move_to(TrayBackend backend) {
  std::lock_guard lock(mutex_);
  if (stop_requested_) return;
  next_ = backend;
  // The new backend shows them again; closed here, none is ever on screen twice.
  if (backend_ && !backend_stopping_) {
    if (notification_) backend_->withdraw_notification();
    for (Room* room : rooms_) room->withdraw_for_move();
    for (const auto& entry : notices_) backend_->withdraw_notice(entry.first);
  }
  stop_backend();
}

void SwitchingIcon::follow() {
  std::lock_guard lock(follow_mutex_);
  if (following_over_) return;
  if (following_) {
    follow_again_ = true;
    return;
  }
  // The thread before is done with its work; only its end is waited for.
  if (follower_thread_.joinable()) follower_thread_.join();
  following_ = true;
  follower_thread_ = std::thread([this] { follow_while_asked(); });
}

void SwitchingIcon::follow_while_asked() {
  while (true) {
    TrayBackend current;
    {
      std::lock_guard lock(mutex_);
      current = next_.value_or(kind_);
    }
    follower_.run(current, [this](TrayBackend backend) { move_to(backend); });
    std::lock_guard lock(follow_mutex_);
    if (!follow_again_ || following_over_) {
      following_ = false;
      return;
    }
    follow_again_ = false;
  }
}

void SwitchingIcon::end_following() {
  std::thread follower;
  {
    std::lock_guard lock(follow_mutex_);
    following_over_ = true;
    follower = std::move(follower_thread_);
  }
  if (follower_.stop) follower_.stop();
  if (follower.joinable()) follower.join();
}

void SwitchingIcon::stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  stop_backend();
}

void SwitchingIcon::set_visible(bool visible) {
  std::lock_guard lock(mutex_);
  visible_.set(visible);
  if (backend_) backend_->set_visible(visible);
}

bool SwitchingIcon::visible() const {
  return visible_.get();
}

void SwitchingIcon::sleep(double seconds) {
  visible_.sleep(seconds);
}

void SwitchingIcon::set_image(ImagePtr image) {
  std::lock_guard lock(mutex_);
  if (image) image_ = image;
  if (backend_) backend_->set_image(std::move(image));
}

void SwitchingIcon::set_tooltip(std::string text) {
  std::lock_guard lock(mutex_);
  tooltip_ = text;
  if (backend_) backend_->set_tooltip(std::move(text));
}

void SwitchingIcon::set_label(std::string label, std::string guide) {
  std::lock_guard lock(mutex_);
  label_ = Label{label, guide};
  if (backend_) backend_->set_label(std::move(label), std::move(guide));
}

void SwitchingIcon::rebuild_menu() {
  std::lock_guard lock(mutex_);
  if (backend_) backend_->rebuild_menu();
}

void SwitchingIcon::refresh_menu_labels() {
  std::lock_guard lock(mutex_);
  if (backend_) backend_->refresh_menu_labels();
}

void SwitchingIcon::show_notification(std::string message, std::string title) {
  std::lock_guard lock(mutex_);
  notification_ = Notification{message, title, std::nullopt};
  if (backend_) backend_->show_notification(std::move(message), std::move(title));
}

void SwitchingIcon::show_notification_with_action(std::string message, std::string title,
                                                  NotificationAction action) {
  // Like the menu's actions, the button's gets this icon, not the backend.
  action.run = [this, run = std::move(action.run)](Icon&) { run(*this); };
  std::lock_guard lock(mutex_);
  notification_ = Notification{std::move(message), std::move(title), std::move(action)};
  if (backend_) show_on_backend();
}

void SwitchingIcon::show_critical_notification(std::string message, std::string title,
                                               std::optional<NotificationAction> action) {
  if (action) action->run = [this, run = std::move(action->run)](Icon&) { run(*this); };
  std::lock_guard lock(mutex_);
  notification_ = Notification{std::move(message), std::move(title), std::move(action), true};
  if (backend_) show_on_backend();
}

void SwitchingIcon::withdraw_notification() {
  std::lock_guard lock(mutex_);
  notification_.reset();
  if (backend_) backend_->withdraw_notification();
}

void SwitchingIcon::show_notice(std::string kind, std::string message, std::string title) {
  std::lock_guard lock(mutex_);
  notices_[kind] = Notice{message, title};
  if (backend_) backend_->show_notice(std::move(kind), std::move(message), std::move(title));
}

void SwitchingIcon::withdraw_notice(std::string kind) {
  std::lock_guard lock(mutex_);
  notices_.erase(kind);
  if (backend_) backend_->withdraw_notice(std::move(kind));
}

}  // namespace tolvek::platform
