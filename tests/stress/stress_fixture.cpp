/*
 * Runs one tray process in a sandbox for the stress tests and gives them the means to feed and
 * question it. SetUp fills the working folder and puts the watcher and host on the test's bus
 * before start launches the program; service then yields the bus name that the tooltip, icon,
 * layout and click helpers take. Data goes in through files, such as the tables made by
 * device_table, and answers come back over the bus, from tray.log and from launches.log. CPU use
 * is read from Linux's /proc.
 */
#include "tests/stress/stress_fixture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "devicedata/stream_codec.hpp"

namespace tolvek::testing {

namespace fs = std::filesystem;

namespace {

const char* const kIcons[] = {"grey", "green", "greenyellow", "yellow", "orange", "red"};

}  // namespace

// The same arguments give the same record. The seed only shifts the other readings within fixed
// spans, so a seed of 503 puts 3903 in field 15, while the CO2 value is stored exactly as given.
DeviceRecord sensor_record(std::int64_t co2, std::int64_t seed) {
  DeviceRecord record(kRecordLength, std::int64_t{0});
  for (std::size_t i = kRssiWindowStart; i < lenOfRssiFilter; ++i)
    record[i] = std::int64_t{-60 - static_cast<std::int64_t>(i) - seed % 7};
  record[15] = std::int64_t{3900 + seed % 500};
  record[17] = std::int64_t{4000 + seed % 1000};
  record[18] = std::int64_t{2100 + seed % 300};
  record[19] = std::int64_t{9980000 + seed % 10000};
  record[20] = co2;
  return record;
}

// The index fills the last two bytes, high byte first: 300 gives "AA:BB:CC:00:01:2C". Up to 65535
// the key keeps the form of a MAC address.
std::string device_key(std::size_t index) {
  char key[32];
  std::snprintf(key, sizeof key, "AA:BB:CC:00:%02zX:%02zX", index / 256, index % 256);
  return key;
}

// Only device 0 gets first_co2; the others stay low whatever it is, so with seed 3 device 2 reads
// 450 + 26 + 3 = 479. A new seed changes their readings as well.
DeviceTable device_table(std::size_t count, std::int64_t first_co2, std::int64_t seed) {
  DeviceTable table;
  for (std::size_t i = 0; i < count; ++i) {
    const auto co2 = i == 0 ? first_co2 : 450 + static_cast<std::int64_t>(i) * 13 + seed;
    table.set(device_key(i), sensor_record(co2, seed + static_cast<std::int64_t>(i)));
  }
  return table;
}

// Also compared byte for byte with the file the program writes, so the spacing and the blank line
// at the end matter.
std::string favourite_text(const std::string& key) {
  return "[Favorite]\nmac = " + key + "\n\n";
}

// Still works for a process that has ended but hasn't been reaped; once it is reaped its /proc
// entry is gone and this throws.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name may hold blanks and parentheses: fields start after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos)
    throw std::runtime_error("no /proc stat for " + std::to_string(pid));
  // Skips the parenthesis and the blank after it: "42 (a b) S 1" leaves "S 1", which starts at
  // field 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Fields 3 (state) to 13, then utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  unsigned long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

CpuWindow::CpuWindow(pid_t pid)
    : pid_(pid), cpu_start_(cpu_seconds(pid)), wall_start_(std::chrono::steady_clock::now()) {}

double CpuWindow::share() const {
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
  // A share of one core, so 0.6 s of CPU time over 6 s gives 0.1, and several busy threads can
  // push it above 1.
  return wall > 0 ? (cpu_seconds(pid_) - cpu_start_) / wall : 0;
}

void StressTray::SetUp() {
  fs::create_directories(home_);
  fs::create_directories(work_);
  for (const char* name : kIcons) {
    const fs::path file = std::string(name) + ".png";
    fs::copy_file(fs::path(TOLVEK_SOURCE_DIR) / "assets" / file, work_ / file);
  }
  // The scanner stand-in only records its launch: each case writes the data
  // file itself.
  write_file(work_ / "Tolvek_scanner.exe", "#!/bin/sh\necho launched >> launches.log\n");
  fs::permissions(work_ / "Tolvek_scanner.exe", fs::perms::owner_all);
  watcher_.emplace(bus_.address());
  host_ = std::make_unique<TrayHost>(bus_.address());
}

void StressTray::start() {
  start(TOLVEK_TRAY_PROGRAM);
}

void StressTray::start(const fs::path& program) {
  tray_ = std::make_unique<TrayProcess>(program, work_,
                                        std::map<std::string, std::string>{
                                            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                            {"HOME", home_.string()},
                                            {"XDG_RUNTIME_DIR", runtime_dir(root_.path()).string()},
                                            {"PATH", "/usr/bin:/bin"},
                                        },
                                        root_.path() / "tray.log");
}

std::size_t StressTray::launches() {
  const std::string text = read_file(work_ / "launches.log");
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string StressTray::service() {
  const std::string name = watcher_->wait_for_item();
  // Not fatal, so an empty name can still be returned; callers have to check it before using it.
  EXPECT_FALSE(name.empty()) << log();
  return name;
}

std::string StressTray::tooltip_body(const std::string& service) {
  return host_->tooltip_body(service);
}

std::optional<Layout> StressTray::layout(const std::string& service) {
  // An error on the bus becomes an empty result, so callers can poll this until the item answers.
  try {
    return host_->layout(service);
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

bool StressTray::icon_is(const std::string& service, const std::string& name) {
  try {
    return host_->icon_pixmaps(service) ==
           pixmaps_of(platform::load_image(work_ / (name + ".png")));
  } catch (const sdbus::Error&) {
    return false;
  }
}

// Looks through the top level and one level of submenus and clicks the first match. Labels are
// compared as sent, so text with underscores must go through menu_label first. The menu is read
// anew on each call because ids may not outlive a rebuild.
void StressTray::click(const std::string& service, const std::string& label) {
  const auto current = layout(service);
  ASSERT_TRUE(current.has_value()) << log();
  for (const auto& item : current->root.children) {
    if (item.label() == label) return host_->click(service, item.id);
    for (const auto& sub : item.children) {
      if (sub.label() == label) return host_->click(service, sub.id);
    }
  }
  FAIL() << "no menu item labelled \"" << label << "\"";
}

void StressTray::quit(const std::string& service) {
  // Each new table rebuilds the menu with fresh ids, so while a writer is busy
  // the id just read can be gone by the click; a host then reads the menu
  // again.
  for (int attempt = 1;; ++attempt) {
    try {
      click(service, "Quit");
      return;
    } catch (const sdbus::Error& e) {
      // InvalidArgs is what a vanished id brings, so only that is tried again; the fifth failure
      // and any other error reach the caller.
      if (attempt == 5 || e.getName() != "org.freedesktop.DBus.Error.InvalidArgs") throw;
    }
  }
}

void StressTray::write_table(const DeviceTable& table) {
  write_file(data_, encode_device_table(table));
}

std::string StressTray::log() {
  return "program output:\n" + read_file(root_.path() / "tray.log");
}

std::vector<std::string> labels(const MenuEntry& entry) {
  std::vector<std::string> result;
  for (const auto& child : entry.children) result.push_back(child.label());
  return result;
}

// Menu labels on the bus use a single underscore to mark an access key, so a literal one is
// doubled: "a_b" becomes "a__b".
std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '_') out.push_back('_');
  }
  return out;
}

}  // namespace tolvek::testing
