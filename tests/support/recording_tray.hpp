#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.hpp"
#include "platform/mqtt_link.hpp"
#include "platform/system.hpp"
#include "platform/tray.hpp"

namespace tolvek::platform {

// In the tests an image is just the stem of the file it came from, or for a
// drawn image, pixels_name() of its 16 px rendering.
struct Image {
  std::string name;
};

}  // namespace tolvek::platform

namespace tolvek::testing {

class RecordingIcon;

// One item of a menu as the facility built it.
struct BuiltItem {
  std::string label;
  bool enabled = true;
  bool radio = false;
  bool checked = false;
  bool has_action = false;
  std::vector<BuiltItem> submenu;
  platform::MenuItem source;  // to run the action
};

// The fake desktop: clock, launcher, home folder, image files and the journal
// of every facility operation, in the order they happened, from any thread.
class FakePlatform {
 public:
  static constexpr double kStartClock = 1'700'000'000.0;
  static FakePlatform& get();

  // Back to a fresh desktop: clock at kStartClock, no launches, no home,
  // no hooks, empty journal.
  void reset();

  // The monotonic clock; the local-time clock moves with it.
  double now() const;
  void advance(double seconds);
  // Sets the monotonic clock (a machine booted `seconds` ago), leaving the
  // local time where it is.
  void set_now(double seconds);
  // Sets the local time now and the zone's offset from UTC.
  void set_local_time(std::int64_t utc_seconds, std::int32_t utc_offset_seconds);
  platform::LocalTime local_time() const;

  void set_home(std::filesystem::path home);
  std::filesystem::path home() const;

  // Relative image paths are looked up here; when unset, every image loads
  // unless its stem was made to fail.
  void set_image_dir(std::filesystem::path dir);
  std::filesystem::path image_dir() const;
  void fail_image(std::string stem);
  bool image_fails(const std::string& stem) const;

  // The folder of an installed copy's icons, looked in after the working
  // directory (image_dir()); empty: none.
  void set_installed_icon_dir(std::filesystem::path dir);
  std::filesystem::path installed_icon_dir() const;

  // What scanner_found() and scanner_place() report.
  void set_scanner_found(platform::ScannerFound found);
  platform::ScannerFound scanner_found() const;
  void set_scanner_place(platform::ScannerPlace place);
  platform::ScannerPlace scanner_place() const;

  void fail_icon_creation(bool fail);
  bool icon_creation_fails() const;
  // A facility that shows one icon only: no room icons.
  void single_icon_only(bool single);
  bool single_icon() const;

  // Another copy holds every home: claiming one fails.
  void hold_homes(bool held);
  // Claims `home_hash`, as claim_home does, remembering it.
  bool claim(const std::string& home_hash);
  // The hash last claimed; empty when none was.
  std::string claimed_home() const;
  // What the last icon was tied to at its creation.
  void set_icon_home(platform::IconHome home);
  platform::IconHome icon_home() const;

  // Opening a file with the default program is journalled as "open <path>"
  // and succeeds unless made to fail; messages as "message <text>", and
  // what the command line asked to see as "information <text>".
  void fail_open(bool fail);
  bool open_fails() const;

  // Launch times, as the fake clock read them.
  std::vector<double> launches() const;
  void record_launch();
  // How long each launch call takes on the fake clock.
  void set_launch_duration(double seconds);

  // Images drawn with image_from_pixels since the last reset: how many
  // something still holds.
  void record_drawn(const platform::ImagePtr& image);
  std::size_t drawn_images_alive() const;

  void record(std::string entry);
  std::vector<std::string> journal() const;
  // The journal so far, which is then emptied.
  std::vector<std::string> take_journal();

  // Called at the start of every icon sleep, on the sleeping thread, with the
  // icon and how many sleeps (of any length) came before this one.
  using SleepHook = std::function<void(RecordingIcon&, double seconds, int index)>;
  void on_sleep(SleepHook hook);
  SleepHook sleep_hook() const;
  int next_sleep_index();

  // The MQTT link: journalled as "mqtt start" and "mqtt stop", each
  // handover kept; a start fails while made to.
  void fail_mqtt(bool fail);
  bool mqtt_fails() const;
  void record_handover(platform::MqttHandover handover);
  std::vector<platform::MqttHandover> handovers() const;

  // Called when an icon is created, before the first menu build.
  using CreateHook = std::function<void()>;
  void on_create(CreateHook hook);
  CreateHook create_hook() const;

  // A runaway monitor is ended (icon hidden, loop stopped) after this many
  // sleeps, and the test fails, instead of hanging.
  static constexpr int kMaxSleeps = 100'000;

 private:
  mutable std::mutex mutex_;
  double clock_ = kStartClock;
  // Local time (UTC seconds) minus the monotonic clock, and the zone offset.
  double local_minus_clock_ = 0;
  std::int32_t utc_offset_ = 0;
  std::filesystem::path home_;
  std::filesystem::path image_dir_;
  std::set<std::string> failing_images_;
  std::filesystem::path installed_icon_dir_;
  platform::ScannerFound scanner_found_ = platform::ScannerFound::unknown;
  platform::ScannerPlace scanner_place_;
  bool fail_icon_creation_ = false;
  bool single_icon_ = false;
  bool homes_held_ = false;
  std::string claimed_home_;
  platform::IconHome icon_home_;
  bool fail_open_ = false;
  bool fail_mqtt_ = false;
  std::vector<platform::MqttHandover> handovers_;
  std::vector<double> launches_;
  double launch_duration_ = 0;
  std::vector<std::string> journal_;
  std::vector<std::weak_ptr<const platform::Image>> drawn_;
  SleepHook sleep_hook_;
  CreateHook create_hook_;
  int sleeps_ = 0;
};

// The recording tray facility. Every operation is journalled; the menu is
// built by calling the builders, at creation and on every rebuild, as a real
// facility does. A room icon's operations are journalled with "[id] " before
// them; its creation as "room <id>|<title>", its end as "room gone <id>".
class RecordingIcon : public platform::Icon {
 public:
  RecordingIcon(std::string name, platform::ImagePtr image, platform::MenuBuilder menu);
  // A room icon of `program`, which outlives it.
  RecordingIcon(RecordingIcon& program, platform::RoomIdentity room, platform::ImagePtr image,
                platform::MenuBuilder menu);
  ~RecordingIcon() override;

  std::unique_ptr<platform::Icon> add_room_icon(platform::RoomIdentity room,
                                                platform::ImagePtr image,
                                                platform::MenuBuilder menu) override;
  // The room icon of `id` now; null when there is none. Valid while the
  // monitor does not remove it (the monitor thread, or after it ended).
  RecordingIcon* room(std::string_view id) const;
  // The ids of the room icons now, in the order they came.
  std::vector<std::string> room_ids() const;
  const platform::RoomIdentity& identity() const { return identity_; }

  void run(std::function<void(Icon&)> setup) override;
  void stop() override;
  void set_visible(bool visible) override;
  bool visible() const override;
  void sleep(double seconds) override;
  void set_image(platform::ImagePtr image) override;
  void set_tooltip(std::string text) override;
  void rebuild_menu() override;
  // Journalled as "refresh menu"; the menu is built again.
  void refresh_menu_labels() override;
  void show_notification(std::string message, std::string title) override;
  void withdraw_notification() override;
  // Journalled as show_notification; the action is kept until the next
  // notification or withdraw.
  void show_notification_with_action(std::string message, std::string title,
                                     platform::NotificationAction action) override;
  // Journalled as "notify critical <title>|<message>".
  void show_critical_notification(std::string message, std::string title,
                                  std::optional<platform::NotificationAction> action) override;
  void set_label(std::string label, std::string guide) override;
  // Journalled as "notice <kind>|<title>|<message>" and "withdraw notice <kind>".
  void show_notice(std::string kind, std::string message, std::string title) override;
  void withdraw_notice(std::string kind) override;

  // What the user would see now.
  std::vector<BuiltItem> menu() const;
  std::string image() const;
  std::string tooltip() const;
  std::string label() const;
  bool stopped() const;
  // The notices on screen, "<title>|<message>" by kind.
  std::map<std::string, std::string> notices() const;

  // Chooses the first enabled item, in the main menu or a submenu, whose
  // label contains `label_part`, runs its action on the calling thread and
  // waits for the work it started in the background, as a user who clicks
  // and watches. False when there is no such item or it has no action.
  bool choose(std::string_view label_part);

  // "key|label" of the action on the notification shown; "" when none.
  std::string notification_action() const;
  // Runs that action on the calling thread, as a notification server would
  // when its button is pressed. False when there is none.
  bool invoke_notification_action();

  // Makes the next facility operation of this kind throw std::runtime_error:
  // "image", "tooltip", "rebuild", "notify" or "withdraw".
  void fail_next(std::string operation);

 private:
  static std::vector<BuiltItem> build(const platform::MenuBuilder& builder);
  void maybe_fail(const std::string& operation);
  void note(const std::string& entry) const;

  const std::string name_;
  RecordingIcon* const program_ = nullptr;
  const platform::RoomIdentity identity_;
  std::vector<RecordingIcon*> rooms_;  // the program's, guarded by mutex_
  const platform::MenuBuilder builder_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool visible_ = false;
  bool stopped_ = false;
  std::string image_;
  std::string tooltip_;
  std::string label_;
  std::vector<BuiltItem> menu_;
  platform::NotificationAction action_;
  std::map<std::string, std::string> notices_;
  std::multiset<std::string> failing_;
};

// "pixels:" and a hash of the picture's bytes.
std::string pixels_name(const platform::RgbaImage& image);

// Labels of a built menu, in order.
std::vector<std::string> labels(const std::vector<BuiltItem>& items);

// The entries of `journal` that start with one of `prefixes`.
std::vector<std::string> only(const std::vector<std::string>& journal,
                              std::initializer_list<std::string_view> prefixes);

}  // namespace tolvek::testing
