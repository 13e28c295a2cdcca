// The number icon through the monitor's indication and the real item, read
// by a test tray host on a private bus.
#include <gtest/gtest.h>

#include "devicedata/device_table.hpp"
#include "glance/number_icon.hpp"
#include "monitor/band_image.hpp"
#include "monitor/co2_indication.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/integration/running_icon.hpp"

namespace tolvek::testing {
namespace {

// What the item should send for `text` on the band's tile: each size drawn
// at that size.
Pixmaps number_pixmaps(const char* text, const char* band) {
  Pixmaps pixmaps;
  for (int size : platform::kIconSizes) {
    const auto rgba = glance::render_number_icon(text, band, size);
    std::vector<std::uint8_t> argb;
    for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
      argb.insert(argb.end(),
                  {rgba.pixels[i + 3], rgba.pixels[i], rgba.pixels[i + 1], rgba.pixels[i + 2]});
    }
    pixmaps.push_back({size, size, argb});
  }
  return pixmaps;
}

DeviceTable reading(std::int64_t co2) {
  DeviceRecord record(kRecordLength, RecordValue{std::int64_t{0}});
  record[20] = co2;
  DeviceTable table;
  table.set("AA", record);
  return table;
}

class NumberIconOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s;
    s.display.icon = IconStyle::number;
    settings.store(s);
    previous_color = "green";
    reset_band_image();
    state.store("AA");
  }
  void TearDown() override {
    settings.store(Settings{});
    dict_devices.store(DeviceTable{});
    state.store("");
    previous_color = "green";
    reset_band_image();
  }

  PrivateBus bus_;
  TrayHost host_{bus_.address()};
  IconImages images_{solid_image(1, 1, 1), solid_image(2, 2, 2), solid_image(3, 3, 3),
                     solid_image(4, 4, 4), solid_image(5, 5, 5), solid_image(6, 6, 6)};
};

// 900 and 950 ppm are both in one band: the icon changes with the value and
// is left alone, not even announced, while the value holds.
TEST_F(NumberIconOnTheBus, PixmapsFollowTheValueWithinABand) {
  RunningIcon tray(bus_.address(), {});
  const std::string item = tray.unique_name();
  SignalLog signals(bus_.address(),
                    "type='signal',sender='" + item + "',path='/StatusNotifierItem'");
  auto cycle = [&](std::int64_t co2) {
    dict_devices.store(reading(co2));
    apply_indication(tray.icon(), images_);
  };

  cycle(900);
  ASSERT_TRUE(eventually([&] { return signals.count("NewIcon") == 1; }));
  EXPECT_EQ(host_.icon_pixmaps(item), number_pixmaps("900", "greenyellow"));

  // Each cycle sets the tooltip; a marker tooltip after them shows that
  // everything they sent has arrived.
  for (int i = 0; i < 3; ++i) cycle(900);
  tray.icon().set_tooltip("marker");
  ASSERT_TRUE(eventually([&] { return signals.count("NewToolTip") == 2; }));
  EXPECT_EQ(signals.count("NewIcon"), 1u);

  cycle(950);
  ASSERT_TRUE(eventually([&] { return signals.count("NewIcon") == 2; }));
  EXPECT_EQ(host_.icon_pixmaps(item), number_pixmaps("950", "greenyellow"));
  EXPECT_NE(number_pixmaps("900", "greenyellow"), number_pixmaps("950", "greenyellow"));

  // Nothing to show: the "--" grey tile.
  state.store("");
  apply_indication(tray.icon(), images_);
  ASSERT_TRUE(eventually([&] { return signals.count("NewIcon") == 3; }));
  EXPECT_EQ(host_.icon_pixmaps(item), number_pixmaps("--", "grey"));
  EXPECT_EQ(tray.failure(), "");
}

}  // namespace
}  // namespace tolvek::testing
