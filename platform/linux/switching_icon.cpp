/*
 * Keeps one icon going for the program while the backend that shows it is replaced. serve() runs
 * the current backend on the thread that called run(); move_to(), called from the follower's
 * thread, stops it, and serve() then destroys it, makes the next one and hands it the remembered
 * state through replay(). The setters store their value and pass it on under mutex_, so a change
 * made between two backends is kept for the replay. follow_mutex_ guards the follower thread and
 * its flags separately.
 */
#include "platform/linux/switching_icon.hpp"

#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/setup_thread.hpp"

namespace tolvek::platform {

// Wraps the builder so that the actions of its items get `icon` instead of the backend that ran
// them. An empty builder stays empty, which also ends the recursion at items without a submenu.
// The result refers to `icon` and must not outlive it.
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

// An empty `another_start` stays empty, since a backend may test it to see whether it is wanted.
IconHome bind_home(IconHome home, Icon& icon) {
  if (home.another_start) {
    home.another_start = [another_start = std::move(home.another_start), &icon](
                             Icon&, IconPlace place) { another_start(icon, place); };
  }
  return home;
}

// Members are initialized in the order the class declares them: menu_, home_ and make_ have to
// come before backend_, because make() reads them, and image_ after it, because its initializer
// moves from `image`.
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
  // The follower's thread calls move_to() on this object, so it has to be joined before the
  // members go.
  end_following();
}

Backend SwitchingIcon::make(TrayBackend kind, ImagePtr image) {
  return make_(kind, std::move(image), menu_, home_, [this] { follow(); });
}

void SwitchingIcon::run(std::function<void(Icon&)> setup) {
  std::exception_ptr setup_failure;
  std::thread monitor = start_setup(*this, setup, setup_failure);
  follow();

  // A failure is held back until both threads are joined: destroying a joinable std::thread would
  // end the program.
  std::exception_ptr loop_failure;
  try {
    serve();
  } catch (...) {
    loop_failure = std::current_exception();
  }
  end_following();
  // The monitor ends once it finds the icon hidden; make sure it does.
  visible_.set(false);
  monitor.join();

  // When both failed, the loop's failure is the one reported.
  if (loop_failure) std::rethrow_exception(loop_failure);
  if (setup_failure) std::rethrow_exception(setup_failure);
}

// One round for each backend. With status_notifier running, move_to(xembed) sets next_ and stops
// the backend; its run() returns, next_ is taken and cleared, kind_ becomes xembed, and the next
// round runs the new backend.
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
    // Taken out of backend_ under the lock but destroyed outside it, so that other threads' calls
    // need not wait for that; they find backend_ null and only store their values.
    Backend old{nullptr, [](Icon*) {}};
    {
      std::lock_guard lock(mutex_);
      // A backend that ends unasked ends the program (Quit, or its loop).
      if (stop_requested_ || !next_) return;
      next = *next_;
      next_.reset();
      kind_ = next;
      old = std::move(backend_);
      // The flag belongs to the backend just taken out; left set, it would keep the next one from
      // being stopped.
      backend_stopping_ = false;
    }
    // Gone from its tray before the icon shows up in the next one.
    old.reset();

    ImagePtr image;
    {
      std::lock_guard lock(mutex_);
      image = image_;
    }
    // The new backend asks for the home's bus name again on its connection.
    Backend fresh = make(next, std::move(image));

    // Installing and replaying under one lock leaves no gap in which a setter's value could miss
    // the new backend or be overwritten by an older one.
    std::lock_guard lock(mutex_);
    backend_ = std::move(fresh);
    replay();
    // Asked for while there was no backend to stop.
    if (stop_requested_ || next_) stop_backend();
  }
}

// Needs mutex_ held and backend_ set. Values that were never set are skipped, so the backend keeps
// its own defaults for them.
void SwitchingIcon::replay() {
  if (image_) backend_->set_image(image_);
  if (tooltip_) backend_->set_tooltip(*tooltip_);
  if (label_) backend_->set_label(label_->label, label_->guide);
  backend_->set_visible(visible_.get());
  if (notification_) show_on_backend();
  for (const auto& [kind, notice] : notices_)
    backend_->show_notice(kind, notice.message, notice.title);
}

// Needs mutex_ held, and both backend_ and notification_ set. Critical is tested first because a
// critical notification may have an action too.
void SwitchingIcon::show_on_backend() {
  if (notification_->critical) {
    backend_->show_critical_notification(notification_->message, notification_->title,
                                         notification_->action);
  } else if (notification_->action) {
    backend_->show_notification_with_action(notification_->message, notification_->title,
                                            *notification_->action);
  } else {
    backend_->show_notification(notification_->message, notification_->title);
  }
}

// Needs mutex_ held. Each backend is stopped at most once; with none there, serve() looks at the
// request again once the next one is installed.
void SwitchingIcon::stop_backend() {
  if (!backend_ || backend_stopping_) return;
  backend_stopping_ = true;
  backend_->stop();
}

// Only the latest target counts: a move to xembed followed by one to status_notifier, before
// serve() has taken the first, leaves just status_notifier in next_.
void SwitchingIcon::move_to(TrayBackend backend) {
  std::lock_guard lock(mutex_);
  if (stop_requested_) return;
  next_ = backend;
  // The new backend shows them again; closed here, none is ever on screen twice.
  if (backend_ && !backend_stopping_) {
    if (notification_) backend_->withdraw_notification();
    for (const auto& entry : notices_) backend_->withdraw_notice(entry.first);
  }
  stop_backend();
}

// Keeps at most one follower thread at work. Requests that come while it runs collapse into a
// single further run.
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
      // A move that was asked for but not yet carried out already counts as the current place. The
      // lock must be released before the follower runs, since move_to() takes it.
      current = next_.value_or(kind_);
    }
    follower_.run(current, [this](TrayBackend backend) { move_to(backend); });
    std::lock_guard lock(follow_mutex_);
    // Checked and cleared under the lock that follow() takes, so a request is either seen here or
    // finds following_ false and starts a new thread; none is lost.
    if (!follow_again_ || following_over_) {
      following_ = false;
      return;
    }
    follow_again_ = false;
  }
}

// The thread is moved out and joined without follow_mutex_, which it needs itself in order to
// finish; joining under the lock would deadlock. From here on follow() does nothing.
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

// serve() tests stop_requested_ before it takes next_, so a stop also cancels a pending move.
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
  // A null image is passed on but not remembered, so a replay uses the last real one.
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

// Nothing to remember: a new backend gets the menu's builder through make().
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
  // There is one slot, so a later notification replaces this one for the replay.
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
  // Notices are kept by kind: a second one of the same kind replaces the first, while other kinds
  // stay.
  notices_[kind] = Notice{message, title};
  if (backend_) backend_->show_notice(std::move(kind), std::move(message), std::move(title));
}

void SwitchingIcon::withdraw_notice(std::string kind) {
  std::lock_guard lock(mutex_);
  notices_.erase(kind);
  if (backend_) backend_->withdraw_notice(std::move(kind));
}

}  // namespace tolvek::platform
