/*
 * Backs the platform functions (clock, tray icon, images, MQTT link, scanner launch, home folder)
 * with one in-memory FakePlatform, so tests decide what the program under test meets. A test sets
 * values and failures on FakePlatform::get(), the free functions in tolvek::platform answer from
 * them, and the journal keeps the order of the calls that record themselves. Time is simulated: a
 * single clock feeds both the monotonic and the local time. The object lives as long as the
 * process, so state carries from one test to the next until reset() is called. Its accessors lock
 * one mutex and return copies, which lets threads of a test share it.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/home_claim.hpp"
#include "platform/mqtt_link.hpp"
#include "platform/system.hpp"
#include "platform/tray.hpp"
#include "tests/support/recording_tray.hpp"

namespace tolvek::testing {

// A function-local static is built on first use, and C++ makes that step thread-safe, so no lock
// is needed here.
FakePlatform& FakePlatform::get() {
  static FakePlatform fake;
  return fake;
}

// Everything goes back to its default under a single lock, so another thread can't see a
// half-reset state. Hooks are dropped too, since one left behind could refer to objects of a
// finished test.
void FakePlatform::reset() {
  std::lock_guard lock(mutex_);
  clock_ = kStartClock;
  local_minus_clock_ = 0;
  utc_offset_ = 0;
  home_.clear();
  image_dir_.clear();
  failing_images_.clear();
  installed_icon_dir_.clear();
  scanner_found_ = platform::ScannerFound::unknown;
  scanner_place_ = {};
  fail_icon_creation_ = false;
  single_icon_ = false;
  homes_held_ = false;
  claimed_home_.clear();
  icon_home_ = {};
  fail_open_ = false;
  fail_mqtt_ = false;
  handovers_.clear();
  launches_.clear();
  launch_duration_ = 0;
  journal_.clear();
  drawn_.clear();
  sleep_hook_ = nullptr;
  create_hook_ = nullptr;
  sleeps_ = 0;
}

double FakePlatform::now() const {
  std::lock_guard lock(mutex_);
  return clock_;
}

// Moves local time along with the monotonic clock, because local_time() is computed from the same
// clock_.
void FakePlatform::advance(double seconds) {
  std::lock_guard lock(mutex_);
  clock_ += seconds;
}

// Moves the monotonic clock alone, backwards too. The offset takes up the difference, so local
// time doesn't jump: with clock 100 and offset 50, set_now(10) makes the offset 140 and the sum
// stays 150.
void FakePlatform::set_now(double seconds) {
  std::lock_guard lock(mutex_);
  local_minus_clock_ += clock_ - seconds;
  clock_ = seconds;
}

// Stores the distance from the clock instead of the time itself, so local time keeps running with
// it. With the clock at 100, setting 1000 stores 900; after advance(5) local_time() gives 1005.
void FakePlatform::set_local_time(std::int64_t utc_seconds, std::int32_t utc_offset_seconds) {
  std::lock_guard lock(mutex_);
  local_minus_clock_ = static_cast<double>(utc_seconds) - clock_;
  utc_offset_ = utc_offset_seconds;
}

platform::LocalTime FakePlatform::local_time() const {
  std::lock_guard lock(mutex_);
  platform::LocalTime t;
  // floor, not a plain cast: a cast rounds towards zero, so -0.5 would become 0 instead of -1.
  t.utc_seconds = static_cast<std::int64_t>(std::floor(clock_ + local_minus_clock_));
  t.utc_offset_seconds = utc_offset_;
  return t;
}

void FakePlatform::set_home(std::filesystem::path home) {
  std::lock_guard lock(mutex_);
  home_ = std::move(home);
}

std::filesystem::path FakePlatform::home() const {
  std::lock_guard lock(mutex_);
  return home_;
}

void FakePlatform::set_image_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  image_dir_ = std::move(dir);
}

std::filesystem::path FakePlatform::image_dir() const {
  std::lock_guard lock(mutex_);
  return image_dir_;
}

// Takes the file name without folder or extension, because load_image() looks it up by
// path.stem(): "grey" matches "grey.png" in any folder.
void FakePlatform::fail_image(std::string stem) {
  std::lock_guard lock(mutex_);
  failing_images_.insert(std::move(stem));
}

bool FakePlatform::image_fails(const std::string& stem) const {
  std::lock_guard lock(mutex_);
  return failing_images_.count(stem) > 0;
}

void FakePlatform::single_icon_only(bool single) {
  std::lock_guard lock(mutex_);
  single_icon_ = single;
}

bool FakePlatform::single_icon() const {
  std::lock_guard lock(mutex_);
  return single_icon_;
}

void FakePlatform::set_installed_icon_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  installed_icon_dir_ = std::move(dir);
}

std::filesystem::path FakePlatform::installed_icon_dir() const {
  std::lock_guard lock(mutex_);
  return installed_icon_dir_;
}

void FakePlatform::set_scanner_found(platform::ScannerFound found) {
  std::lock_guard lock(mutex_);
  scanner_found_ = found;
}

platform::ScannerFound FakePlatform::scanner_found() const {
  std::lock_guard lock(mutex_);
  return scanner_found_;
}

void FakePlatform::set_scanner_place(platform::ScannerPlace place) {
  std::lock_guard lock(mutex_);
  scanner_place_ = std::move(place);
}

platform::ScannerPlace FakePlatform::scanner_place() const {
  std::lock_guard lock(mutex_);
  return scanner_place_;
}

void FakePlatform::fail_icon_creation(bool fail) {
  std::lock_guard lock(mutex_);
  fail_icon_creation_ = fail;
}

bool FakePlatform::icon_creation_fails() const {
  std::lock_guard lock(mutex_);
  return fail_icon_creation_;
}

void FakePlatform::hold_homes(bool held) {
  std::lock_guard lock(mutex_);
  homes_held_ = held;
}

// Keeps the hash even when the claim is refused, so a test can check what was asked for in both
// cases.
bool FakePlatform::claim(const std::string& home_hash) {
  std::lock_guard lock(mutex_);
  claimed_home_ = home_hash;
  return !homes_held_;
}

std::string FakePlatform::claimed_home() const {
  std::lock_guard lock(mutex_);
  return claimed_home_;
}

void FakePlatform::set_icon_home(platform::IconHome home) {
  std::lock_guard lock(mutex_);
  icon_home_ = std::move(home);
}

platform::IconHome FakePlatform::icon_home() const {
  std::lock_guard lock(mutex_);
  return icon_home_;
}

void FakePlatform::fail_open(bool fail) {
  std::lock_guard lock(mutex_);
  fail_open_ = fail;
}

bool FakePlatform::open_fails() const {
  std::lock_guard lock(mutex_);
  return fail_open_;
}

void FakePlatform::fail_mqtt(bool fail) {
  std::lock_guard lock(mutex_);
  fail_mqtt_ = fail;
}

bool FakePlatform::mqtt_fails() const {
  std::lock_guard lock(mutex_);
  return fail_mqtt_;
}

void FakePlatform::record_handover(platform::MqttHandover handover) {
  std::lock_guard lock(mutex_);
  handovers_.push_back(std::move(handover));
}

std::vector<platform::MqttHandover> FakePlatform::handovers() const {
  std::lock_guard lock(mutex_);
  return handovers_;
}

std::vector<double> FakePlatform::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

// The launch is stamped before the clock moves on by the launch duration: at 100 with a duration
// of 3, launches() holds 100 and now() gives 103.
void FakePlatform::record_launch() {
  std::lock_guard lock(mutex_);
  launches_.push_back(clock_);
  journal_.push_back("launch");
  clock_ += launch_duration_;
}

void FakePlatform::set_launch_duration(double seconds) {
  std::lock_guard lock(mutex_);
  launch_duration_ = seconds;
}

// Holds weak references only, so recording a picture doesn't keep it alive. Expired entries are
// swept out first, which stops the list growing over a long run of redraws.
void FakePlatform::record_drawn(const platform::ImagePtr& image) {
  std::lock_guard lock(mutex_);
  std::erase_if(drawn_, [](const auto& drawn) { return drawn.expired(); });
  drawn_.push_back(image);
}

// Counts the pictures that someone else still owns; a test can use it to notice icons that are
// never released.
std::size_t FakePlatform::drawn_images_alive() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      drawn_.begin(), drawn_.end(), [](const auto& drawn) { return !drawn.expired(); }));
}

void FakePlatform::record(std::string entry) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(entry));
}

std::vector<std::string> FakePlatform::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

std::vector<std::string> FakePlatform::take_journal() {
  std::lock_guard lock(mutex_);
  auto out = std::move(journal_);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly before the next
  // entry arrives.
  journal_.clear();
  return out;
}

void FakePlatform::on_sleep(SleepHook hook) {
  std::lock_guard lock(mutex_);
  sleep_hook_ = std::move(hook);
}

// Returns the hook rather than calling it, so it runs after the lock is released and may itself
// call FakePlatform.
FakePlatform::SleepHook FakePlatform::sleep_hook() const {
  std::lock_guard lock(mutex_);
  return sleep_hook_;
}

int FakePlatform::next_sleep_index() {
  std::lock_guard lock(mutex_);
  // Counts from 0 after a reset: the first call returns 0, the second 1.
  return sleeps_++;
}

void FakePlatform::on_create(CreateHook hook) {
  std::lock_guard lock(mutex_);
  create_hook_ = std::move(hook);
}

FakePlatform::CreateHook FakePlatform::create_hook() const {
  std::lock_guard lock(mutex_);
  return create_hook_;
}

std::string pixels_name(const platform::RgbaImage& image) {
  // FNV-1a: equal pictures get equal names, different ones in practice not.
  std::uint64_t hash = 14695981039346656037u;
  // The product wraps modulo 2^64, which unsigned arithmetic defines and the hash relies on. Only
  // the pixel bytes enter it, not the image's dimensions.
  for (std::uint8_t byte : image.pixels) hash = (hash ^ byte) * 1099511628211u;
  // Sixteen hex digits, zero-padded, plus the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return "pixels:" + std::string(text);
}

}  // namespace tolvek::testing

namespace tolvek::platform {

using testing::FakePlatform;

namespace {

class FakeMqttLink : public MqttLink {
 public:
  // Sends nothing; the handover is kept for handovers() to return.
  void hand_over(MqttHandover handover) override {
    FakePlatform::get().record_handover(std::move(handover));
  }
  // Ignores the time it is given and returns true at once. The journal tells a withdrawal from any
  // other exit.
  bool stop(double, MqttExit exit) override {
    FakePlatform::get().record(exit == MqttExit::withdrawn ? "mqtt withdraw" : "mqtt stop");
    return true;
  }
};

}  // namespace

// On failure it fills in problem, returns null and leaves no journal entry; on success problem
// stays untouched. The report callback is discarded, so this link never reports anything back.
std::unique_ptr<MqttLink> start_mqtt_link(MqttReport, std::string& problem) {
  auto& fake = FakePlatform::get();
  if (fake.mqtt_fails()) {
    problem = "libmosquitto.so.1 is missing: install the package libmosquitto1";
    return nullptr;
  }
  fake.record("mqtt start");
  return std::make_unique<FakeMqttLink>();
}

std::string host_name() {
  return "testhost";
}

// Constant, so whatever is derived from it comes out the same on every machine and run.
std::string machine_key() {
  return "5e1f0c2a9b8d47e6a3f4c5d6e7f80912";
}

// Reads the real disk, first line only. An empty file counts as unreadable because getline finds
// nothing, while a file holding just a newline yields an empty password.
std::optional<std::string> read_password_file(const std::filesystem::path& path,
                                              std::string& problem) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    problem = "cannot read " + path.string();
    return std::nullopt;
  }
  return line;
}

// Never decodes the file: the resulting image carries only the stem as its name. The disk is
// consulted only when an image folder is set; then "icons/grey.png" under "/t" must exist as
// "/t/icons/grey.png", and an absolute path is checked as it stands.
ImagePtr load_image(const std::filesystem::path& path) {
  auto& fake = FakePlatform::get();
  const std::string stem = path.stem().string();
  std::filesystem::path file = path;
  if (const auto dir = fake.image_dir(); !dir.empty()) {
    if (path.is_relative()) file = dir / path;
    std::error_code ec;
    // With the error_code overload a failed lookup doesn't throw by itself; it counts as missing
    // and gets the message below.
    if (!std::filesystem::is_regular_file(file, ec)) {
      throw std::runtime_error("cannot read " + file.string() + ": No such file or directory");
    }
  }
  if (fake.image_fails(stem)) {
    throw std::runtime_error("cannot read " + file.string() + ": not a PNG image");
  }
  fake.record("load " + stem);
  return std::make_shared<const Image>(Image{stem});
}

// Renders at size 16 only and names the image after its pixels, so tests can compare drawn icons
// by name.
ImagePtr image_from_pixels(std::function<RgbaImage(int size)> render) {
  auto name = testing::pixels_name(render(16));
  auto& fake = FakePlatform::get();
  fake.record("draw " + name);
  auto image = std::make_shared<const Image>(Image{std::move(name)});
  fake.record_drawn(image);
  return image;
}

std::unique_ptr<Icon> create_icon(std::string name, ImagePtr image, MenuBuilder menu,
                                  IconHome home) {
  auto& fake = FakePlatform::get();
  if (fake.icon_creation_fails()) {
    throw std::runtime_error("cannot create the tray icon: no notification area");
  }
  // Journal, icon home, hook, icon: the entry must be written before name and image are moved
  // from, and the hook can already read icon_home(). If the hook throws, the journal shows a
  // creation although no icon was made.
  fake.record("create " + name + " " + (image ? image->name : "(none)"));
  fake.set_icon_home(std::move(home));
  if (auto hook = fake.create_hook()) hook();
  return std::make_unique<testing::RecordingIcon>(std::move(name), std::move(image),
                                                  std::move(menu));
}

double monotonic_seconds() {
  return FakePlatform::get().now();
}

LocalTime local_time() {
  return FakePlatform::get().local_time();
}

void launch_scanner() {
  FakePlatform::get().record_launch();
}

// The attempt is journalled even when it is set to fail.
bool open_with_default_program(const std::filesystem::path& file) {
  auto& fake = FakePlatform::get();
  fake.record("open " + file.string());
  return !fake.open_fails();
}

void show_message(const std::string& text) {
  FakePlatform::get().record("message " + text);
}

void show_information(const std::string& text) {
  FakePlatform::get().record("information " + text);
}

std::string where_to_read_more() {
  return "More in its manual.";
}

ScannerFound scanner_found() {
  return FakePlatform::get().scanner_found();
}

ScannerPlace scanner_place() {
  return FakePlatform::get().scanner_place();
}

// The image folder comes first, even if it is unset and therefore an empty path; the installed
// folder follows only when one is set.
std::vector<std::filesystem::path> icon_folders() {
  auto& fake = FakePlatform::get();
  std::vector<std::filesystem::path> folders{fake.image_dir()};
  if (auto installed = fake.installed_icon_dir(); !installed.empty()) folders.push_back(installed);
  return folders;
}

// Throws until a test has called set_home(), instead of falling back to the real home.
// cache_directory() fails the same way, since it builds on this.
std::filesystem::path home_directory() {
  auto home = FakePlatform::get().home();
  if (home.empty()) throw std::runtime_error("cannot find the home directory");
  return home;
}

// The path text itself is the identity, so two spellings of one folder, such as "/a" and "/a/",
// count as different homes.
std::string home_identity(const std::filesystem::path& home) {
  return home.string();
}

bool claim_home(const std::string& home_hash) {
  return FakePlatform::get().claim(home_hash);
}

std::filesystem::path cache_directory() {
  return home_directory() / ".cache" / "tolvek-tray";
}

}  // namespace tolvek::platform
