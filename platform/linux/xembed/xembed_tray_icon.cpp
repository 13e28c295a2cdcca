#include "platform/linux/xembed/xembed_tray_icon.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <thread>

#include "platform/linux/xembed/xembed_room_icon.hpp"
#include "platform/monitor_thread.hpp"

namespace tolvek::platform {

XembedTrayIcon::XembedTrayIcon(std::unique_ptr<sdbus::IConnection> connection, std::string name,
                               ImagePtr image, MenuBuilder menu, IconHome home)
    : FaceIcon(image), connection_(std::move(connection)), name_(name) {
  bus_ = std::make_unique<BusSource>(*connection_, [this](std::exception_ptr failure) {
    loop_failure_ = failure;
    stop();
  });
  face_ = std::make_unique<Face>(*connection_, name_, name_, std::move(menu), *this);
  face_->view.set_image(std::move(image));
  if (!home.hash.empty() && home.another_start) {
    home_ = std::make_unique<HomeBusName>(
        *connection_, home.hash,
        [this, another_start = std::move(home.another_start)] {
          if (!visible_.get()) return false;
          another_start(*this, place());
          return true;
        },
        [this, another_copy = std::move(home.another_copy)] {
          if (another_copy) another_copy(*this);
        });
  }
}

XembedTrayIcon::~XembedTrayIcon() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    tasks_.clear();
    if (tasks_source_) g_source_remove(tasks_source_);
    tasks_source_ = 0;
  }
  // Rooms freed after the loop ended could not take their icons out.
  rooms_.clear();
  face_.reset();
  home_.reset();
  bus_.reset();
}

void XembedTrayIcon::run(std::function<void(Icon&)> setup) {
  MonitorThread monitor(*this, std::move(setup));

  gtk_main();
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    tasks_.clear();
  }
  // The monitor ends once it finds the icon hidden; make sure it does.
  visible_.set(false);
  const std::exception_ptr setup_failure = monitor.finish(loop_failure_);

  if (loop_failure_) std::rethrow_exception(loop_failure_);
  if (setup_failure) std::rethrow_exception(setup_failure);
}

void XembedTrayIcon::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  tasks_.push_back(std::move(task));
  // g_idle_add is the one GLib call other threads may make; the source runs
  // every task queued until it fires.
  if (!tasks_source_) tasks_source_ = g_idle_add(&XembedTrayIcon::run_tasks, this);
}

gboolean XembedTrayIcon::run_tasks(gpointer data) {
  auto* self = static_cast<XembedTrayIcon*>(data);
  std::deque<std::function<void()>> batch;
  bool stopping = false;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->tasks_source_ = 0;
    stopping = self->stop_requested_;
    // Tasks posted before stop() (hiding the icon, say) still run; later
    // ones are dropped.
    if (stopping) self->finished_ = true;
  }
  for (auto& task : batch) task();
  if (stopping) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void XembedTrayIcon::stop() {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  stop_requested_ = true;
  if (!tasks_source_) tasks_source_ = g_idle_add(&XembedTrayIcon::run_tasks, this);
}

void XembedTrayIcon::set_visible(bool visible) {
  visible_.set(visible);
  // The task applies whatever the flag holds when it runs, so quick changes
  // settle on the last one.
  post([this] { show_visible(); });
}

void XembedTrayIcon::show_visible() {
  const bool shown = visible_.get();
  face_->view.set_shown(shown && rooms_.empty());
  for (auto& room : rooms_) room.second->view.set_shown(shown);
}

bool XembedTrayIcon::visible() const {
  return visible_.get();
}

void XembedTrayIcon::sleep(double seconds) {
  visible_.sleep(seconds);
}

IconPlace XembedTrayIcon::place() const {
  const bool docked = face_->view.embedded() ||
                      std::any_of(rooms_.begin(), rooms_.end(),
                                  [](const auto& room) { return room.second->view.embedded(); });
  return docked ? IconPlace::panel_tray : IconPlace::no_tray;
}

void XembedTrayIcon::with_face(std::function<void(Face&)> task) {
  post([this, task = std::move(task)] { task(*face_); });
}

void XembedTrayIcon::show_notice(std::string kind, std::string message, std::string title) {
  post([this, kind = std::move(kind), message = std::move(message), title = std::move(title)] {
    face_->notifier.show_notice(kind, title, message, face_->view.image());
  });
}

void XembedTrayIcon::withdraw_notice(std::string kind) {
  post([this, kind = std::move(kind)] { face_->notifier.withdraw_notice(kind); });
}

std::unique_ptr<Icon> XembedTrayIcon::add_room_icon(RoomIdentity room, ImagePtr image,
                                                    MenuBuilder menu) {
  int id = 0;
  {
    std::lock_guard lock(mutex_);
    id = ++last_room_;
  }
  auto icon = std::make_unique<XembedRoomIcon>(*this, id, image);
  // Made in the order asked for, so they dock in that order. The menu's
  // actions get the program's icon: they act for the program (Quit, muting
  // every icon), and it outlives any room, whose icon may go while its menu
  // is open.
  post([this, id, title = std::move(room.title), image = std::move(image),
        menu = std::move(menu)]() mutable {
    auto face = std::make_unique<Face>(*connection_, name_, title, std::move(menu), *this);
    face->view.set_image(std::move(image));
    face->view.set_tooltip(title);
    rooms_.emplace_back(id, std::move(face));
    show_visible();
  });
  return icon;
}

void XembedTrayIcon::with_room(int id, std::function<void(Face&)> task) {
  post([this, id, task = std::move(task)] {
    for (auto& room : rooms_) {
      if (room.first == id) task(*room.second);
    }
  });
}

void XembedTrayIcon::drop_room(int id) {
  post([this, id] {
    std::erase_if(rooms_, [id](const auto& room) { return room.first == id; });
    show_visible();
  });
}

}  // namespace tolvek::platform
