// A scanner that rewrites the data file in place, without renaming, as fast
// as it can: the host must only ever see tables the writer wrote whole.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "devicedata/sensor_string.hpp"
#include "devicedata/stream_codec.hpp"
#include "tests/stress/stress_fixture.hpp"

namespace tolvek::testing {
namespace {

using namespace std::chrono_literals;

// Each table puts the watched sensor in another band, so every table the
// program takes in also rebuilds the menu; and each has a different length,
// so that a mixture of two could not pass as either.
const std::int64_t kWatchedCo2[] = {650, 900, 1200, 1700};

struct KnownTable {
  std::string bytes;
  std::string tooltip;                    // the watched sensor's summary line
  std::vector<std::string> device_lines;  // the submenu's labels
};

std::vector<KnownTable> known_tables() {
  std::vector<KnownTable> tables;
  for (std::size_t t = 0; t < std::size(kWatchedCo2); ++t) {
    const DeviceTable table =
        device_table(8 + 3 * t, kWatchedCo2[t], static_cast<std::int64_t>(17 * t));
    KnownTable known{encode_device_table(table), *get_sensorstring(table, device_key(0)), {}};
    for (const auto& [key, record] : table.entries())
      known.device_lines.push_back(menu_label(*get_sensorstring(table, key)));
    tables.push_back(std::move(known));
  }
  return tables;
}

// Truncates the file, then writes the table a few bytes at a time; after each
// table it leaves the file whole for up to two milliseconds, so the program's
// reads meet both half-written and whole files.
class TornWriter {
 public:
  TornWriter(std::filesystem::path path, const std::vector<KnownTable>& tables)
      : path_(std::move(path)), tables_(tables), thread_([this] { run(); }) {}
  ~TornWriter() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t written() const { return written_; }
  bool failed() const { return failed_; }

 private:
  void run() {
    std::minstd_rand random(7);
    std::size_t next = 0;
    while (!done_) {
      const std::string& bytes = tables_[next].bytes;
      next = (next + 1) % tables_.size();
      const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        failed_ = true;
        return;
      }
      for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(1 + random() % 8, bytes.size() - at);
        const ssize_t put = write(fd, bytes.data() + at, piece);
        if (put <= 0) {
          failed_ = true;
          break;
        }
        at += static_cast<std::size_t>(put);
      }
      close(fd);
      ++written_;
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
  }

  std::filesystem::path path_;
  const std::vector<KnownTable>& tables_;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> written_{0};
  std::thread thread_;
};

class TornWrites : public StressTray {};

TEST_F(TornWrites, HostOnlyEverSeesWholeTablesAndQuitStillEndsTheProgram) {
  const std::vector<KnownTable> tables = known_tables();
  write_file(config_, favourite_text(device_key(0)));
  start();
  const std::string item = service();
  ASSERT_FALSE(item.empty());

  // Started only now: the program has reset the data file before it showed
  // the icon, and an in-place writer would mix with that reset.
  TornWriter writer(data_, tables);

  std::set<std::string> tooltips_seen;
  std::size_t reads = 0;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(tray_->running()) << log();

    const std::string tooltip = tooltip_body(item);
    const bool whole_tooltip = tooltip.empty() || tooltip == kGreyTooltip ||
                               std::any_of(tables.begin(), tables.end(),
                                           [&](const auto& t) { return t.tooltip == tooltip; });
    ASSERT_TRUE(whole_tooltip) << "tooltip of no table the writer wrote: " << tooltip;
    if (!tooltip.empty() && tooltip != kGreyTooltip) tooltips_seen.insert(tooltip);

    const auto menu = layout(item);
    ASSERT_TRUE(menu.has_value()) << log();
    const auto& main = menu->root.children;
    ASSERT_GE(main.size(), 3u);
    ASSERT_EQ(main.size() == 4 ? main[2].label() : main[1].label(), "Select sensor");
    if (main.size() == 4) {
      const std::string line = main[1].label();
      EXPECT_TRUE(std::any_of(tables.begin(), tables.end(),
                              [&](const auto& t) { return menu_label(t.tooltip) == line; }))
          << "readings item of no table the writer wrote: " << line;
    }
    const MenuEntry& select = main[main.size() - 2];
    const std::vector<std::string> devices = labels(select);
    const bool whole_submenu = devices == std::vector<std::string>{kPlaceholder} ||
                               std::any_of(tables.begin(), tables.end(), [&](const auto& t) {
                                 return t.device_lines == devices;
                               });
    ASSERT_TRUE(whole_submenu) << "submenu of no table the writer wrote, " << devices.size()
                               << " items, first: " << (devices.empty() ? "" : devices.front());
    if (devices.front() != kPlaceholder) {
      for (std::size_t i = 0; i < select.children.size(); ++i)
        EXPECT_EQ(select.children[i].toggle_state(), i == 0 ? 1 : 0) << devices[i];
    }
    ++reads;
    std::this_thread::sleep_for(20ms);
  }

  ASSERT_FALSE(writer.failed());
  // The program got through: it took in the writer's tables, not only failed
  // reads. (Which of the four each cycle meets is chance.)
  EXPECT_GE(tooltips_seen.size(), 1u) << "the writer wrote " << writer.written() << " tables";
  std::cout << "writer: " << writer.written() << " tables; host: " << reads << " reads, "
            << tooltips_seen.size() << " different tables shown\n";

  // Quit while the writer is still at it.
  quit(item);
  EXPECT_EQ(tray_->wait_exit(30s), 0) << log();
}

}  // namespace
}  // namespace tolvek::testing
