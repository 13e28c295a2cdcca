// The icon moving between backends while the program runs, over recording
// backends: what the program asked for reaches each new backend, also what
// it asked for while no backend was there, and menu actions get the icon
// the program knows, not the backend that showed the menu; and the follower
// runs only while asked for, once more when asked while at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/images/images.hpp"
#include "platform/linux/switching/switching.hpp"

namespace tolvek::platform {
namespace {

using namespace std::chrono_literals;

// What the backends were made with and asked for, one list per backend.
struct Record {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::string>> calls;
  std::vector<MenuBuilder> menus;
  std::vector<Icon*> backends;
  std::vector<std::function<void()>> watcher_gone;

  void add(std::size_t backend, std::string call) {
    {
      std::lock_guard lock(mutex);
      calls[backend].push_back(std::move(call));
    }
    changed.notify_all();
  }
  std::vector<std::string> of(std::size_t backend) {
    std::lock_guard lock(mutex);
    return calls.at(backend);
  }
  // Until `count` backends are being made (made: ready to use).
  void wait_for_making(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return calls.size() >= count; }));
  }
  void wait_for_made(std::size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return backends.size() >= count; }));
  }
  // Until `backend` was asked for `call`: a backend is made before what the
  // program asked for so far is given to it.
  void wait_for_call(std::size_t backend, const std::string& call) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] {
      if (calls.size() <= backend) return false;
      const auto& made = calls[backend];
      return std::find(made.begin(), made.end(), call) != made.end();
    }));
  }
};

std::string name_of(const ImagePtr& image) {
  return image && !image->pixmaps.empty() ? std::to_string(image->pixmaps[0].width) : "none";
}

ImagePtr image(int tag) {
  auto made = std::make_shared<Image>();
  made->pixmaps.push_back(Pixmap{tag, tag, {}});
  return made;
}

// A room's icon on a recording backend: its calls go to the backend's list
// as "[id] call".
class RecordingRoom final : public Icon {
 public:
  RecordingRoom(Record& record, std::size_t index, std::string id)
      : record_(record), index_(index), id_(std::move(id)) {}
  ~RecordingRoom() override { add("gone"); }
  void run(std::function<void(Icon&)>) override {}
  void stop() override {}
  void set_visible(bool) override {}
  bool visible() const override { return false; }
  void sleep(double) override {}
  void set_image(ImagePtr image) override { add("image " + name_of(image)); }
  void set_tooltip(std::string text) override { add("tooltip " + text); }
  void set_label(std::string label, std::string) override { add("label " + label); }
  void rebuild_menu() override { add("menu"); }
  void show_notification(std::string message, std::string title) override {
    add("notify " + title + ": " + message);
  }
  void withdraw_notification() override { add("withdraw"); }

 private:
  void add(const std::string& call) { record_.add(index_, "[" + id_ + "] " + call); }
  Record& record_;
  std::size_t index_;
  std::string id_;
};

class RecordingBackend final : public Icon {
 public:
  RecordingBackend(Record& record, std::size_t index, bool rooms = false)
      : record_(record), index_(index), rooms_(rooms) {}
  std::unique_ptr<Icon> add_room_icon(RoomIdentity room, ImagePtr image, MenuBuilder) override {
    if (!rooms_) return nullptr;
    record_.add(index_, "room " + room.id + " " + name_of(image));
    return std::make_unique<RecordingRoom>(record_, index_, room.id);
  }
  void run(std::function<void(Icon&)> setup) override {
    setup(*this);
    std::unique_lock lock(mutex_);
    stopped_cv_.wait(lock, [&] { return stopped_; });
    record_.add(index_, "loop ended");
  }
  void stop() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    stopped_cv_.notify_all();
  }
  void set_visible(bool visible) override { record_.add(index_, visible ? "shown" : "hidden"); }
  bool visible() const override { return false; }
  void sleep(double) override {}
  void set_image(ImagePtr image) override { record_.add(index_, "image " + name_of(image)); }
  void set_tooltip(std::string text) override { record_.add(index_, "tooltip " + text); }
  void set_label(std::string label, std::string guide) override {
    record_.add(index_, "label " + label + "|" + guide);
  }
  void rebuild_menu() override { record_.add(index_, "menu"); }
  void show_notification(std::string message, std::string title) override {
    record_.add(index_, "notify " + title + ": " + message);
  }
  void withdraw_notification() override { record_.add(index_, "withdraw"); }
  void show_notice(std::string kind, std::string message, std::string title) override {
    record_.add(index_, "notice " + kind + " " + title + ": " + message);
  }
  void withdraw_notice(std::string kind) override {
    record_.add(index_, "notice withdrawn " + kind);
  }
  void show_notification_with_action(std::string message, std::string title,
                                     NotificationAction action) override {
    {
      std::lock_guard lock(mutex_);
      action_ = action;
    }
    record_.add(index_, "notify " + title + ": " + message + " [" + action.key + "]");
  }
  // The user presses the notification's button.
  void press() {
    NotificationAction action;
    {
      std::lock_guard lock(mutex_);
      action = action_;
    }
    action.run(*this);
  }

 private:
  Record& record_;
  NotificationAction action_;
  std::size_t index_;
  bool rooms_;
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

// Makes recording backends; the one numbered `held` waits for release().
class Maker {
 public:
  explicit Maker(Record& record, std::size_t held = SIZE_MAX) : record_(record), held_(held) {}
  // Items show rooms' icons; the XEmbed backends made here show none.
  void with_rooms() { rooms_ = true; }

  SwitchingIcon::MakeBackend make() {
    return [this](TrayBackend kind, ImagePtr made_with, MenuBuilder menu, IconHome,
                  std::function<void()> watcher_gone) {
      std::size_t index;
      {
        std::lock_guard lock(record_.mutex);
        index = record_.calls.size();
        const char* name = kind == TrayBackend::xembed ? "xembed" : "item";
        record_.calls.push_back({std::string("made ") + name + " " + name_of(made_with)});
        record_.menus.push_back(std::move(menu));
        record_.watcher_gone.push_back(std::move(watcher_gone));
      }
      record_.changed.notify_all();
      if (index == held_) {
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [&] { return released_; });
      }
      auto* backend =
          new RecordingBackend(record_, index, rooms_ && kind == TrayBackend::status_notifier);
      {
        std::lock_guard lock(record_.mutex);
        record_.backends.push_back(backend);
      }
      record_.changed.notify_all();
      return Backend(backend, [](Icon* icon) { delete icon; });
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
  }

 private:
  Record& record_;
  std::size_t held_;
  bool rooms_ = false;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// A follower that never asks for a move; the tests ask themselves.
SwitchingIcon::Follower idle_follower() {
  auto stopped = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto flag = std::make_shared<bool>(false);
  SwitchingIcon::Follower follower;
  follower.run = [stopped, flag](TrayBackend, const auto&) {
    std::unique_lock lock(stopped->first);
    stopped->second.wait(lock, [&] { return *flag; });
  };
  follower.stop = [stopped, flag] {
    {
      std::lock_guard lock(stopped->first);
      *flag = true;
    }
    stopped->second.notify_all();
  };
  return follower;
}

// The program's menu: one item whose action ends the program through the
// icon it is given, and remembers which icon that was.
MenuBuilder quit_menu(Icon*& acted_on) {
  return [&acted_on] {
    MenuItem quit;
    quit.label = "Quit";
    quit.action = [&acted_on](Icon& icon, const MenuItem&) {
      acted_on = &icon;
      icon.set_visible(false);
      icon.stop();
    };
    MenuItem more;
    more.label = "More";
    more.submenu = [&acted_on] {
      MenuItem inner;
      inner.label = "Inner";
      inner.action = [&acted_on](Icon& icon, const MenuItem&) { acted_on = &icon; };
      return std::vector<MenuItem>{inner};
    };
    return std::vector<MenuItem>{quit, more};
  };
}

// Chooses the menu's item at `index` as the backend would, giving it itself.
void choose(Record& record, std::size_t backend, std::size_t index) {
  MenuBuilder menu;
  Icon* shown_by = nullptr;
  {
    std::lock_guard lock(record.mutex);
    menu = record.menus.at(backend);
    shown_by = record.backends.at(backend);
  }
  const auto items = menu();
  items.at(index).action(*shown_by, items.at(index));
}

TEST(SwitchingIcon, GivesTheNewBackendWhatTheProgramAskedForAndClosesTheOldNotification) {
  Record record;
  Maker maker(record);
  Icon* acted_on = nullptr;
  SwitchingIcon icon(TrayBackend::status_notifier, image(1), quit_menu(acted_on), maker.make(),
                     idle_follower());
  icon.run([&](Icon& program_icon) {
    program_icon.set_visible(true);
    program_icon.set_image(image(2));
    program_icon.set_tooltip("1500 ppm");
    program_icon.set_label("1500 ppm", "8888 ppm");
    program_icon.show_notification("Room at 1500 ppm", "High level of CO2 detected");
    icon.move_to(TrayBackend::xembed);
    record.wait_for_call(1, "notify High level of CO2 detected: Room at 1500 ppm");
    // A submenu's action too gets the program's icon.
    const auto items = [&] {
      std::lock_guard lock(record.mutex);
      return record.menus.at(1)();
    }();
    const auto inner = items.at(1).submenu();
    inner.at(0).action(*record.backends.at(1), inner.at(0));
    EXPECT_EQ(acted_on, &program_icon);
    acted_on = nullptr;
    choose(record, 1, 0);  // Quit
  });

  EXPECT_EQ(acted_on, &icon);
  EXPECT_EQ(record.of(0),
            (std::vector<std::string>{
                "made item 1", "shown", "image 2", "tooltip 1500 ppm", "label 1500 ppm|8888 ppm",
                "notify High level of CO2 detected: Room at 1500 ppm", "withdraw", "loop ended"}));
  EXPECT_EQ(record.of(1),
            (std::vector<std::string>{
                "made xembed 2", "image 2", "tooltip 1500 ppm", "label 1500 ppm|8888 ppm", "shown",
                "notify High level of CO2 detected: Room at 1500 ppm", "hidden", "loop ended"}));
}

TEST(SwitchingIcon, NoticesOnScreenMoveToTheNextBackendBesideTheAlert) {
  Record record;
  Maker maker(record);
  Icon* acted_on = nullptr;
  SwitchingIcon icon(TrayBackend::status_notifier, image(1), quit_menu(acted_on), maker.make(),
                     idle_follower());
  icon.run([&](Icon& program_icon) {
    program_icon.show_notification("Room at 1500 ppm", "High level of CO2 detected");
    program_icon.show_notice("no-scanner", "put it on the PATH", "No scanner");
    program_icon.show_notice("settings", "line 4", "Settings");
    program_icon.withdraw_notice("settings");
    icon.move_to(TrayBackend::xembed);
    record.wait_for_call(1, "notice no-scanner No scanner: put it on the PATH");
    choose(record, 1, 0);  // Quit
  });

  EXPECT_EQ(record.of(0), (std::vector<std::string>{
                              "made item 1", "notify High level of CO2 detected: Room at 1500 ppm",
                              "notice no-scanner No scanner: put it on the PATH",
                              "notice settings Settings: line 4", "notice withdrawn settings",
                              "withdraw", "notice withdrawn no-scanner", "loop ended"}));
  EXPECT_EQ(record.of(1),
            (std::vector<std::string>{"made xembed 1", "image 1", "hidden",
                                      "notify High level of CO2 detected: Room at 1500 ppm",
                                      "notice no-scanner No scanner: put it on the PATH", "hidden",
                                      "loop ended"}));
}

TEST(SwitchingIcon, AnAlertsButtonIsReplayedOnTheNextBackendAndPressedWithTheProgramsIcon) {
  Record record;
  Maker maker(record);
  Icon* acted_on = nullptr;
  Icon* pressed_with = nullptr;
  const std::string shown = "notify High level of CO2 detected: Room at 1500 ppm [mute]";
  SwitchingIcon icon(TrayBackend::status_notifier, image(1), quit_menu(acted_on), maker.make(),
                     idle_follower());
  icon.run([&](Icon& program_icon) {
    program_icon.show_notification_with_action(
        "Room at 1500 ppm", "High level of CO2 detected",
        {"mute", "Mute for 1 hour", [&](Icon& pressed) { pressed_with = &pressed; }});
    icon.move_to(TrayBackend::xembed);
    record.wait_for_call(1, shown);
    RecordingBackend* backend = nullptr;
    {
      std::lock_guard lock(record.mutex);
      backend = static_cast<RecordingBackend*>(record.backends.at(1));
    }
    backend->press();
    EXPECT_EQ(pressed_with, &program_icon);
    choose(record, 1, 0);  // Quit
  });
  const auto first = record.of(0);
  EXPECT_NE(std::find(first.begin(), first.end(), shown), first.end());
}

TEST(SwitchingIcon, WhatIsAskedWhileMovingReachesTheBackendThatComesLast) {
  Record record;
  Maker maker(record, /*held=*/1);
  Icon* acted_on = nullptr;
  SwitchingIcon icon(TrayBackend::status_notifier, image(1), quit_menu(acted_on), maker.make(),
                     idle_follower());
  icon.run([&](Icon& program_icon) {
    program_icon.set_visible(true);
    program_icon.show_notification("Room at 1500 ppm", "High level of CO2 detected");
    icon.move_to(TrayBackend::xembed);
    // The first backend is gone and the second not there yet.
    record.wait_for_making(2);
    program_icon.set_image(image(3));
    program_icon.set_tooltip("600 ppm");
    program_icon.withdraw_notification();
    icon.move_to(TrayBackend::status_notifier);
    maker.release();
    // The second backend is stopped at once and a third one made.
    record.wait_for_made(3);
    record.wait_for_call(2, "shown");
    choose(record, 2, 0);
  });

  EXPECT_EQ(acted_on, &icon);
  EXPECT_EQ(record.of(1), (std::vector<std::string>{"made xembed 1", "image 3", "tooltip 600 ppm",
                                                    "shown", "loop ended"}));
  EXPECT_EQ(record.of(2), (std::vector<std::string>{"made item 3", "image 3", "tooltip 600 ppm",
                                                    "shown", "hidden", "loop ended"}));
}

// A follower that the test drives: each run records where the icon is, then
// does what the test scripted for that run (move the icon, wait for a
// release) and ends, as the real one ends once a watcher is there.
class ScriptedFollower {
 public:
  struct Step {
    std::optional<TrayBackend> move;
    bool wait_for_release = false;
  };
  explicit ScriptedFollower(std::vector<Step> steps) : steps_(std::move(steps)) {}

  SwitchingIcon::Follower follower() {
    SwitchingIcon::Follower follower;
    follower.run = [this](TrayBackend current, const std::function<void(TrayBackend)>& move_to) {
      Step step;
      {
        std::lock_guard lock(mutex_);
        if (runs_.size() < steps_.size()) step = steps_[runs_.size()];
        runs_.push_back(current);
      }
      changed_.notify_all();
      if (step.move) move_to(*step.move);
      std::unique_lock lock(mutex_);
      if (step.wait_for_release) changed_.wait(lock, [&] { return released_ || stopped_; });
      released_ = false;
    };
    follower.stop = [this] {
      {
        std::lock_guard lock(mutex_);
        stopped_ = true;
      }
      changed_.notify_all();
    };
    return follower;
  }
  void wait_for_runs(std::size_t count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, 10s, [&] { return runs_.size() >= count; }));
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  std::vector<TrayBackend> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  std::vector<Step> steps_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TrayBackend> runs_;
  bool released_ = false;
  bool stopped_ = false;
};

TEST(SwitchingIcon, FollowsOnlyWhenAskedAndOnceMoreWhenAskedWhileFollowing) {
  Record record;
  Maker maker(record);
  Icon* acted_on = nullptr;
  const auto item = TrayBackend::status_notifier;
  const auto xembed = TrayBackend::xembed;
  // 1: at the start, the item with its watcher: nothing to do. 2: the item
  // lost its watcher; an X tray is there, docked in until released. 3: asked
  // again meanwhile, from the X tray.
  ScriptedFollower follower({{}, {xembed, true}, {}});
  auto icon = std::make_unique<SwitchingIcon>(item, image(1), quit_menu(acted_on), maker.make(),
                                              follower.follower());
  const auto watcher_gone = [&](std::size_t backend) {
    std::function<void()> call;
    {
      std::lock_guard lock(record.mutex);
      call = record.watcher_gone.at(backend);
    }
    call();
  };
  icon->run([&](Icon&) {
    follower.wait_for_runs(1);
    watcher_gone(0);
    follower.wait_for_runs(2);
    record.wait_for_made(2);
    // A late word from the item while the follower is at work.
    watcher_gone(0);
    follower.release();
    follower.wait_for_runs(3);
    choose(record, 1, 0);  // Quit
  });
  EXPECT_EQ(follower.runs(), (std::vector<TrayBackend>{item, item, xembed}));
  // Over: nothing starts it again (a run would be waited for here).
  watcher_gone(1);
  icon.reset();
  EXPECT_EQ(follower.runs().size(), 3u);
}

}  // namespace
}  // namespace tolvek::platform

namespace tolvek::platform {
namespace {

// Rooms' icons follow the program's icon from backend to backend: made again
// in their order with what they last showed, gone from the old backend
// before it goes, kept while a backend without rooms shows the program's
// icon alone.
TEST(SwitchingIcon, RoomsAreMadeAgainOnEachBackendThatShowsRoomsWithWhatTheyLastShowed) {
  Record record;
  Maker maker(record);
  maker.with_rooms();
  Icon* acted_on = nullptr;
  std::unique_ptr<Icon> bedroom, office;
  SwitchingIcon icon(TrayBackend::status_notifier, image(1), quit_menu(acted_on), maker.make(),
                     idle_follower());
  icon.run([&](Icon& program_icon) {
    program_icon.set_visible(true);
    bedroom = program_icon.add_room_icon({"K1", "tolvek-tray-K1", "Tolvek Tray: Bedroom"}, image(3),
                                         MenuBuilder{});
    office = program_icon.add_room_icon({"K2", "tolvek-tray-K2", "Tolvek Tray: Office"}, image(3),
                                        MenuBuilder{});
    ASSERT_TRUE(bedroom && office);
    bedroom->set_image(image(4));
    office->show_notification("Office at 1500 ppm", "High level of CO2 detected");

    icon.move_to(TrayBackend::xembed);
    record.wait_for_call(1, "shown");
    // Kept while nothing shows it; a new room can't be shown here.
    bedroom->set_tooltip("Bedroom at 900 ppm");
    EXPECT_EQ(program_icon.add_room_icon({"K3", "tolvek-tray-K3", "K3"}, image(3), {}), nullptr);

    icon.move_to(TrayBackend::status_notifier);
    record.wait_for_call(2, "shown");
    office->withdraw_notification();
    office.reset();
    record.wait_for_call(2, "[tolvek-tray-K2] gone");
    bedroom.reset();
    choose(record, 2, 0);  // Quit
  });

  const auto calls = record.of(0);
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 2, calls.end()),
            (std::vector<std::string>{
                "room tolvek-tray-K1 3", "room tolvek-tray-K2 3", "[tolvek-tray-K1] image 4",
                "[tolvek-tray-K2] notify High level of CO2 detected: Office at 1500 ppm",
                "[tolvek-tray-K2] withdraw", "loop ended", "[tolvek-tray-K1] gone",
                "[tolvek-tray-K2] gone"}));
  const auto xembed = record.of(1);
  EXPECT_EQ(xembed.at(0), "made xembed 1");
  EXPECT_EQ(std::count_if(xembed.begin(), xembed.end(),
                          [](const std::string& call) { return call.starts_with("["); }),
            0);
  EXPECT_EQ(record.of(2),
            (std::vector<std::string>{
                "made item 1", "room tolvek-tray-K1 4",
                "[tolvek-tray-K1] tooltip Bedroom at 900 ppm", "room tolvek-tray-K2 3",
                "[tolvek-tray-K2] notify High level of CO2 detected: Office at 1500 ppm", "image 1",
                "shown", "[tolvek-tray-K2] withdraw", "[tolvek-tray-K2] gone",
                "[tolvek-tray-K1] gone", "hidden", "loop ended"}));
}

}  // namespace
}  // namespace tolvek::platform
