// XFCE's panel shows the largest pixmap an item offers, scaled down to its
// tray's size: the item learns that size from the panel's settings and
// offers nothing larger.
#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>
#include <future>
#include <mutex>

#include "glance/number_icon.hpp"
#include "platform/linux/images/images.hpp"
#include "platform/linux/item/item.hpp"
#include "tests/e2e/harness/bus_harness.hpp"

namespace tolvek::testing {
namespace {

using namespace std::chrono_literals;
using Channel = std::map<std::string, platform::XfconfValue>;

// A panel with the status tray as plugin 2, as the panel writes it.
Channel panel(std::int64_t size, std::int64_t icon_size, bool square) {
  // Both ids stand in plugin-ids, and only plugin 2 is the tray, so a case can hide it by dropping
  // either its id or its "/plugins/plugin-2" entry.
  return {{"/panels", std::vector<std::int64_t>{1}},
          {"/panels/panel-1/size", size},
          {"/panels/panel-1/plugin-ids", std::vector<std::int64_t>{1, 2}},
          {"/plugins/plugin-1", std::string("separator")},
          {"/plugins/plugin-2", std::string("systray")},
          {"/plugins/plugin-2/icon-size", icon_size},
          {"/plugins/plugin-2/square-icons", square}};
}

// The channel is taken by value, so calls can be nested to change several keys, and a key that is
// already there is overwritten.
Channel with(Channel channel, const std::string& key, platform::XfconfValue value) {
  channel[key] = std::move(value);
  return channel;
}

// Erasing a key that isn't there does nothing, so a misspelt key would quietly test the unchanged
// panel.
Channel without(Channel channel, const std::string& key) {
  channel.erase(key);
  return channel;
}

// Sizes measured on XFCE 4.18's panel.
TEST(XfceTraySize, FromThePanelSettings) {
  // The panel's size is shared among its rows: 48 over three rows leaves 16, below the maximum of
  // 32, while two rows leave 24, so a maximum of 22 still decides. With one row forced the whole
  // 48 counts and the maximum of 32 holds. A maximum of 27 on a panel of 28 gives 26, the even
  // number below. 0 is the answer when the settings yield no size.
  const struct {
    const char* name;
    Channel channel;
    int size;
  } cases[] = {
      {"default panel", panel(32, 22, true), 22},
      {"small panel", panel(20, 22, true), 20},
      {"smaller panel", panel(16, 22, true), 16},
      {"large panel", panel(64, 22, true), 22},
      {"larger maximum", panel(48, 32, false), 32},
      {"maximum above the panel", panel(40, 64, true), 40},
      {"odd size rounded down", panel(28, 27, true), 26},
      {"two rows of square icons", with(panel(48, 22, true), "/panels/panel-1/nrows", 2), 22},
      {"two rows of 16", with(panel(48, 16, false), "/panels/panel-1/nrows", 2), 16},
      {"three rows, one row forced",
       with(with(panel(48, 32, true), "/panels/panel-1/nrows", 3), "/plugins/plugin-2/single-row",
            true),
       32},
      {"square rows of three", with(panel(48, 32, true), "/panels/panel-1/nrows", 3), 16},
      {"maximum not set", without(panel(40, 0, false), "/plugins/plugin-2/icon-size"), 22},
      {"automatic maximum, panel's icon size",
       with(panel(48, 0, true), "/panels/panel-1/icon-size", 24), 24},
      {"automatic maximum, automatic panel", panel(48, 0, true), 0},
      {"no status tray", without(panel(32, 22, true), "/plugins/plugin-2"), 0},
      {"tray on no panel",
       with(panel(32, 22, true), "/panels/panel-1/plugin-ids", std::vector<std::int64_t>{1}), 0},
      {"panel size missing", without(panel(32, 22, true), "/panels/panel-1/size"), 0},
      {"settings of the wrong kind",
       with(panel(32, 22, true), "/panels/panel-1/size", std::string("32")), 0},
      {"nothing", {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::xfce_tray_icon_size(c.channel), c.size) << c.name;
  }
}

TEST(XfceTraySize, TheHostGetsNothingLargerThanItsSize) {
  const auto number = platform::image_from_pixels(
      [](int size) { return glance::render_number_icon("1234", "orange", size); });
  const auto drawn_at = [](int size) {
    return platform::scale_to_pixmap(glance::render_number_icon("1234", "orange", size), size);
  };
  // 0 is what xfce_tray_icon_size returns when it finds no size, so here it has to mean "no limit"
  // and leave the image as it was.
  EXPECT_EQ(platform::largest_for_host(number, 0), number);

  // 20 is the telling case: at 22 the item offers 16 and 22 but no 20, so a 20 has to be drawn for
  // the host. The check on back() also relies on the pixmaps running from small to large, with the
  // host's own size last.
  for (int largest : {22, 20, 26}) {
    const auto sized = platform::largest_for_host(number, largest);
    // Fatal, because back() on an empty list below would be undefined behaviour.
    ASSERT_FALSE(sized->pixmaps.empty());
    for (const auto& p : sized->pixmaps) EXPECT_LE(p.width, largest);
    // The host's size drawn at that size, never scaled.
    EXPECT_EQ(sized->pixmaps.back().argb, drawn_at(largest).argb) << largest;
  }
  EXPECT_EQ(platform::largest_for_host(number, 22)->pixmaps.size(), 2u);  // 16 and 22
}

// XFCE's settings store and panel, as far as the item asks them.
class FakeXfce {
 public:
  FakeXfce(const std::string& address, Channel channel)
      : bus_(address), channel_(std::move(channel)) {
    bus_.call([this] {
      object_ = sdbus::createObject(bus_.connection(), "/org/xfce/Xfconf");
      object_->registerMethod("GetAllProperties")
          .onInterface("org.xfce.Xfconf")
          .implementedAs([this](const std::string& name, const std::string&) {
            std::map<std::string, sdbus::Variant> all;
            // Any other channel gets an empty map, not an error, so an item that asks for the
            // wrong name sees no settings at all.
            if (name != "xfce4-panel") return all;
            std::lock_guard lock(mutex_);
            for (const auto& [key, value] : channel_) all.emplace(key, variant_of(value));
            return all;
          });
      object_->registerSignal("PropertyChanged")
          .onInterface("org.xfce.Xfconf")
          .withParameters<std::string, std::string, sdbus::Variant>();
      object_->finishRegistration();
      // The name is claimed last: whoever sees it appear on the bus can call GetAllProperties at
      // once and find the object complete.
      bus_.connection().requestName("org.xfce.Xfconf");
    });
  }
  ~FakeXfce() {
    // The object was created on bus_'s connection, so it is released as part of the shutdown,
    // while that connection still exists.
    bus_.shutdown([this] { object_.reset(); });
  }

  // The panel is nothing more than a second name on the same connection. Its coming and going
  // leaves the settings store and channel_ untouched, which lets a test tell "no panel" from "no
  // settings".
  void start_panel() {
    bus_.call([this] { bus_.connection().requestName("org.xfce.Panel"); });
  }
  void end_panel() {
    bus_.call([this] { bus_.connection().releaseName("org.xfce.Panel"); });
  }
  void change(const std::string& key, std::int64_t value) {
    {
      // The new value is stored before the signal goes out, so an item that answers the signal by
      // reading everything again can't get the old one. The lock ends before the bus call, since
      // holding it there could deadlock with a GetAllProperties handler waiting for the same
      // mutex.
      std::lock_guard lock(mutex_);
      channel_[key] = value;
    }
    bus_.call([&] {
      object_->emitSignal("PropertyChanged")
          .onInterface("org.xfce.Xfconf")
          .withArguments(std::string("xfce4-panel"), key, sdbus::Variant(std::uint32_t(value)));
    });
  }

 private:
  // Puts a value into the type it has on the bus: numbers become unsigned 32-bit, so they must not
  // be negative, and a list becomes an array of variants, each holding a signed 32-bit id. The ids
  // {1, 2} thus travel as two variants inside one, not as a plain integer array.
  static sdbus::Variant variant_of(const platform::XfconfValue& value) {
    if (const auto* n = std::get_if<std::int64_t>(&value))
      return sdbus::Variant(static_cast<std::uint32_t>(*n));
    if (const auto* b = std::get_if<bool>(&value)) return sdbus::Variant(*b);
    if (const auto* s = std::get_if<std::string>(&value)) return sdbus::Variant(*s);
    std::vector<sdbus::Variant> ids;
    for (auto id : std::get<std::vector<std::int64_t>>(value))
      ids.emplace_back(static_cast<std::int32_t>(id));
    return sdbus::Variant(ids);
  }

  BusThread bus_;
  // Guards channel_, which change writes while the GetAllProperties handler may be reading it.
  std::mutex mutex_;
  Channel channel_;
  std::unique_ptr<sdbus::IObject> object_;
};

// A pixmap on the bus is a struct of width, height and ARGB bytes, so field 0 is the width; the
// order of the list is kept and compared too.
std::vector<int> sizes_of(const Pixmaps& pixmaps) {
  std::vector<int> sizes;
  for (const auto& p : pixmaps) sizes.push_back(p.get<0>());
  return sizes;
}

TEST(XfceTraySizeOnTheBus, TheItemFollowsThePanel) {
  PrivateBus bus;
  TrayHost host(bus.address());
  FakeXfce xfce(bus.address(), panel(32, 22, true));

  auto connection = sdbus::createSessionBusConnectionWithAddress(bus.address());
  // Read before the connection is moved into the icon below; afterwards this pointer is empty. The
  // host addresses the item by this name.
  const std::string item = connection->getUniqueName();
  const auto number = platform::image_from_pixels(
      [](int size) { return glance::render_number_icon("812", "greenyellow", size); });
  platform::DbusTrayIcon icon(std::move(connection), "Test Tray", number, {});
  std::promise<void> done;
  // The callback given to run blocks until done is set, which keeps it from returning while the
  // checks go on. The checks after this are EXPECTs on purpose of need: a fatal one would leave
  // the test with the thread still joinable, and its destructor would end the whole test program.
  std::thread events(
      [&] { icon.run([f = done.get_future().share()](platform::Icon&) { f.wait(); }); });
  const std::vector<int> every(std::begin(platform::kIconSizes), std::end(platform::kIconSizes));

  // Without XFCE's panel every size is offered, whatever the settings store
  // holds.
  EXPECT_TRUE(eventually([&] { return sizes_of(host.icon_pixmaps(item)) == every; }));
  xfce.start_panel();
  EXPECT_TRUE(eventually([&] { return sizes_of(host.icon_pixmaps(item)) == std::vector{16, 22}; }));
  // The maximum stays 22, so the panel's 20 is now the smaller of the two and decides. Only the
  // signal tells the item, as the panel's name doesn't change hands.
  xfce.change("/panels/panel-1/size", 20);
  EXPECT_TRUE(eventually([&] { return sizes_of(host.icon_pixmaps(item)) == std::vector{16, 20}; }));
  // The panel's own size, drawn at that size.
  const auto twenty = host.icon_pixmaps(item).back().get<2>();
  const auto drawn =
      platform::scale_to_pixmap(glance::render_number_icon("812", "greenyellow", 20), 20);
  EXPECT_EQ(twenty, drawn.argb);
  xfce.end_panel();
  EXPECT_TRUE(eventually([&] { return sizes_of(host.icon_pixmaps(item)) == every; }));

  // Comes first: with the callback still waiting on the future, join would never return.
  done.set_value();
  icon.set_visible(false);
  icon.stop();
  events.join();
}

}  // namespace
}  // namespace tolvek::testing
