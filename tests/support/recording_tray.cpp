/*
 * Stands in for the tray: what the program asks of an icon goes into the shared FakePlatform
 * journal and into state that a test can read back. Setting an image or tooltip and rebuilding the
 * menu journal first, then throw if a failure is queued, and only then store, so a failed call
 * leaves an entry but the old state. Room icons hand run, stop, sleep and visibility to the
 * program's icon. While run blocks its caller, the monitor works on a second thread, so each
 * icon's mutex guards its changing state; menu builders and actions are called without it.
 */
#include "tests/support/recording_tray.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "devicedata/number_text.hpp"
#include "monitor/base/background_work.hpp"

namespace tolvek::testing {

RecordingIcon::RecordingIcon(std::string name, platform::ImagePtr image, platform::MenuBuilder menu)
    : name_(std::move(name)), builder_(std::move(menu)), image_(image ? image->name : "") {
  menu_ = build(builder_);
}

// name_ is declared before identity_ and so initialised first, which lets it copy the title before
// room is moved from.
RecordingIcon::RecordingIcon(RecordingIcon& program, platform::RoomIdentity room,
                             platform::ImagePtr image, platform::MenuBuilder menu)
    : name_(room.title),
      program_(&program),
      identity_(std::move(room)),
      builder_(std::move(menu)),
      image_(image ? image->name : "") {
  FakePlatform::get().record("room " + identity_.id + "|" + identity_.title);
  menu_ = build(builder_);
}

RecordingIcon::~RecordingIcon() {
  if (!program_) return;
  FakePlatform::get().record("room gone " + identity_.id);
  // The list belongs to the program's icon, so its mutex is the one to take, and that icon must
  // still be alive here.
  std::lock_guard lock(program_->mutex_);
  std::erase(program_->rooms_, this);
}

std::unique_ptr<platform::Icon> RecordingIcon::add_room_icon(platform::RoomIdentity room,
                                                             platform::ImagePtr image,
                                                             platform::MenuBuilder menu) {
  if (program_ || FakePlatform::get().single_icon()) return nullptr;
  auto icon =
      std::make_unique<RecordingIcon>(*this, std::move(room), std::move(image), std::move(menu));
  // Listed only once fully built: a constructor that throws runs no destructor, so an icon that
  // had listed itself earlier would leave a dangling pointer.
  std::lock_guard lock(mutex_);
  rooms_.push_back(icon.get());
  return icon;
}

RecordingIcon* RecordingIcon::room(std::string_view id) const {
  std::lock_guard lock(mutex_);
  for (auto* r : rooms_) {
    if (r->identity_.id == id) return r;
  }
  return nullptr;
}

std::vector<std::string> RecordingIcon::room_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto* r : rooms_) ids.push_back(r->identity_.id);
  return ids;
}

void RecordingIcon::note(const std::string& entry) const {
  FakePlatform::get().record(program_ ? "[" + identity_.id + "] " + entry : entry);
}

// Submenus are built at once by recursion, which ends at an item with no submenu builder.
std::vector<BuiltItem> RecordingIcon::build(const platform::MenuBuilder& builder) {
  std::vector<BuiltItem> built;
  if (!builder) return built;
  for (auto& item : builder()) {
    BuiltItem b;
    b.label = item.label;
    b.enabled = item.enabled;
    b.radio = item.radio;
    // An item without a check function counts as unchecked.
    b.checked = item.checked && item.checked(item);
    b.has_action = static_cast<bool>(item.action);
    b.submenu = build(item.submenu);
    // Moved last, because the lines above still read the item.
    b.source = std::move(item);
    built.push_back(std::move(b));
  }
  return built;
}

void RecordingIcon::maybe_fail(const std::string& operation) {
  std::lock_guard lock(mutex_);
  // Erasing by iterator takes out one entry, so two fail_next("image") calls fail the next two
  // image changes.
  if (auto it = failing_.find(operation); it != failing_.end()) {
    failing_.erase(it);
    throw std::runtime_error("tray facility failed: " + operation);
  }
}

void RecordingIcon::fail_next(std::string operation) {
  std::lock_guard lock(mutex_);
  failing_.insert(std::move(operation));
}

void RecordingIcon::run(std::function<void(Icon&)> setup) {
  if (program_) return program_->run(std::move(setup));
  FakePlatform::get().record("run");
  // Capturing setup by reference is sound because run joins the thread before it returns. An
  // exception that escapes setup ends the process.
  std::thread monitor([this, &setup] { setup(*this); });
  {
    std::unique_lock lock(mutex_);
    stopped_cv_.wait(lock, [this] { return stopped_; });
  }
  // Joined with the mutex released, since the monitor may still call visible() or stop() on its
  // way out. setup has to return by itself once the icon is stopped.
  monitor.join();
}

void RecordingIcon::stop() {
  if (program_) return program_->stop();
  FakePlatform::get().record("stop");
  std::lock_guard lock(mutex_);
  // Set under the mutex so the waiting run cannot miss it; a stop that comes before the wait is
  // seen as well. Nothing sets it back.
  stopped_ = true;
  stopped_cv_.notify_all();
}

void RecordingIcon::set_visible(bool visible) {
  if (program_) return program_->set_visible(visible);
  FakePlatform::get().record(visible ? "visible 1" : "visible 0");
  std::lock_guard lock(mutex_);
  visible_ = visible;
}

bool RecordingIcon::visible() const {
  if (program_) return program_->visible();
  std::lock_guard lock(mutex_);
  return visible_;
}

void RecordingIcon::sleep(double seconds) {
  if (program_) return program_->sleep(seconds);
  auto& fake = FakePlatform::get();
  // Whole seconds are journalled without a fraction: 60.0 becomes "sleep 60".
  const bool whole = seconds == static_cast<double>(static_cast<long long>(seconds));
  fake.record("sleep " + (whole ? std::to_string(static_cast<long long>(seconds))
                                : shortest_real_text(seconds)));
  const int index = fake.next_sleep_index();
  // The index counts earlier sleeps, so 100,000 of them pass and the next one ends the monitor:
  // hiding the icon and stopping releases run.
  if (index >= FakePlatform::kMaxSleeps) {
    ADD_FAILURE() << "the monitor slept " << index << " times; ending it";
    set_visible(false);
    stop();
    return;
  }
  // Runs before the clock moves, so a hook that hides the icon leaves the clock where it was.
  if (auto hook = fake.sleep_hook()) hook(*this, seconds, index);
  if (!visible()) return;  // hidden: the sleep ends at once
  fake.advance(seconds);
}

void RecordingIcon::set_image(platform::ImagePtr image) {
  const std::string name = image ? image->name : "(none)";
  note("image " + name);
  maybe_fail("image");
  std::lock_guard lock(mutex_);
  image_ = name;
}

void RecordingIcon::set_tooltip(std::string text) {
  note("tooltip " + text);
  maybe_fail("tooltip");
  std::lock_guard lock(mutex_);
  tooltip_ = std::move(text);
}

void RecordingIcon::rebuild_menu() {
  note("rebuild");
  maybe_fail("rebuild");
  // Built outside the lock: the builders may take the program's own locks.
  auto built = build(builder_);
  std::lock_guard lock(mutex_);
  menu_ = std::move(built);
}

void RecordingIcon::refresh_menu_labels() {
  FakePlatform::get().record("refresh menu");
  auto built = build(builder_);
  std::lock_guard lock(mutex_);
  menu_ = std::move(built);
}

void RecordingIcon::show_notification(std::string message, std::string title) {
  note("notify " + title + "|" + message);
  {
    std::lock_guard lock(mutex_);
    // Cleared before a queued failure can throw, so an earlier notification's action is gone even
    // when this one fails.
    action_ = {};
  }
  maybe_fail("notify");
}

void RecordingIcon::show_notification_with_action(std::string message, std::string title,
                                                  platform::NotificationAction action) {
  // Must come before the action is stored, as it clears action_. If it throws, the new action is
  // not kept.
  show_notification(std::move(message), std::move(title));
  std::lock_guard lock(mutex_);
  action_ = std::move(action);
}

void RecordingIcon::show_critical_notification(std::string message, std::string title,
                                               std::optional<platform::NotificationAction> action) {
  FakePlatform::get().record("notify critical " + title + "|" + message);
  {
    std::lock_guard lock(mutex_);
    // Stored before maybe_fail, so here the action stays even when the call then throws. Without
    // an action, the previous one is cleared.
    action_ = action ? std::move(*action) : platform::NotificationAction{};
  }
  maybe_fail("notify");
}

void RecordingIcon::withdraw_notification() {
  note("withdraw");
  {
    std::lock_guard lock(mutex_);
    action_ = {};
  }
  maybe_fail("withdraw");
}

std::string RecordingIcon::notification_action() const {
  std::lock_guard lock(mutex_);
  return action_.run ? action_.key + "|" + action_.label : "";
}

bool RecordingIcon::invoke_notification_action() {
  platform::NotificationAction action;
  {
    std::lock_guard lock(mutex_);
    // Copied so that it runs unlocked: the action gets this icon and may show or withdraw a
    // notification, which takes the same mutex and replaces action_.
    action = action_;
  }
  if (!action.run) return false;
  action.run(*this);
  return true;
}

void RecordingIcon::set_label(std::string label, std::string guide) {
  note("label " + label + "|" + guide);
  std::lock_guard lock(mutex_);
  label_ = std::move(label);
}

void RecordingIcon::show_notice(std::string kind, std::string message, std::string title) {
  note("notice " + kind + "|" + title + "|" + message);
  std::lock_guard lock(mutex_);
  // One notice is kept per kind, so a second of the same kind replaces the first.
  notices_[std::move(kind)] = title + "|" + message;
}

void RecordingIcon::withdraw_notice(std::string kind) {
  note("withdraw notice " + kind);
  std::lock_guard lock(mutex_);
  notices_.erase(kind);
}

std::map<std::string, std::string> RecordingIcon::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

std::vector<BuiltItem> RecordingIcon::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::string RecordingIcon::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

std::string RecordingIcon::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::string RecordingIcon::label() const {
  std::lock_guard lock(mutex_);
  return label_;
}

bool RecordingIcon::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

namespace {

// Depth first: an item is tested before its submenu, and that whole submenu before the next
// sibling. A disabled item is skipped itself, but its submenu is still searched. The result points
// into items, which must outlive it.
const BuiltItem* find_item(const std::vector<BuiltItem>& items, std::string_view part) {
  for (const auto& item : items) {
    if (item.enabled && item.label.find(part) != std::string::npos && item.has_action) return &item;
    if (const auto* inner = find_item(item.submenu, part)) return inner;
  }
  return nullptr;
}

}  // namespace

bool RecordingIcon::choose(std::string_view label_part) {
  // A copy, so the chosen item stays valid when its action rebuilds the menu.
  const auto items = menu();
  const BuiltItem* item = find_item(items, label_part);
  if (!item) return false;
  item->source.action(*this, item->source);
  finish_background_work();
  return true;
}

std::vector<std::string> labels(const std::vector<BuiltItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.label);
  return out;
}

// Keeps the journal's order and takes an entry once even if several prefixes fit. The prefix
// "image" finds "image red" but not "[office] image red", which needs "[office] image".
std::vector<std::string> only(const std::vector<std::string>& journal,
                              std::initializer_list<std::string_view> prefixes) {
  std::vector<std::string> out;
  for (const auto& entry : journal) {
    for (auto prefix : prefixes) {
      if (std::string_view(entry).substr(0, prefix.size()) == prefix) {
        out.push_back(entry);
        break;
      }
    }
  }
  return out;
}

}  // namespace tolvek::testing
