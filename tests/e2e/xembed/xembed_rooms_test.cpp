// The XEmbed module's room icons, driven as the monitor drives them: the
// module loaded into this process on a private X display with a tray
// stand-in and a private bus, the program's icon run on the main thread and
// the test's steps on the thread that run() starts for the monitor. What the
// user sees is read from the tray and the screen, texts through the GTK
// observer module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/xembed/xembed.hpp"
#include "tests/e2e/harness/bus_harness.hpp"
#include "tests/e2e/xembed/x_harness.hpp"

namespace tolvek::testing {
namespace {

using platform::Icon;
using platform::ImagePtr;
using platform::MenuItem;

struct Colour {
  std::uint8_t r, g, b;
};
const Colour kGrey{0xA3, 0xA3, 0xA3};
const Colour kRoomColours[] = {{0x3F, 0xB9, 0x4A}, {0xF7, 0x8A, 0x1E}, {0xD9, 0x21, 0x21}};
const char* const kRoomNames[] = {"Bedroom", "Office", "Classroom"};

ImagePtr solid(Colour c) {
  return platform::image_from_pixels([c](int size) {
    platform::RgbaImage image{size, size, {}};
    for (int i = 0; i < size * size; ++i)
      image.pixels.insert(image.pixels.end(), {c.r, c.g, c.b, 255});
    return image;
  });
}

// One X display and one toolkit for the whole run: GTK opens its display once.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    x_ = std::make_unique<XServer>();
    setenv("DISPLAY", x_->display().c_str(), 1);
    setenv("GTK_MODULES", TOLVEK_GTK_OBSERVER, 1);
    setenv("TOLVEK_GTK_OBSERVER_LOG", (dir_.path() / "shown.log").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    void* module = dlopen(TOLVEK_XEMBED_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    create = reinterpret_cast<platform::XembedCreate>(dlsym(module, platform::kXembedCreateSymbol));
    destroy =
        reinterpret_cast<platform::XembedDestroy>(dlsym(module, platform::kXembedDestroySymbol));
  }
  void TearDown() override { x_.reset(); }

  static std::string display() { return desktop->x_->display(); }
  // The lines the observer wrote for what appeared on screen, of one kind.
  static std::vector<std::vector<std::string>> shown(const std::string& kind) {
    return observed(desktop->dir_.path() / "shown.log", kind);
  }

  static inline Desktop* desktop = nullptr;
  static inline platform::XembedCreate create = nullptr;
  static inline platform::XembedDestroy destroy = nullptr;

 private:
  TempDir dir_;
  std::unique_ptr<XServer> x_;
};

// A room's menu: its readings line with its image, and Quit.
platform::MenuBuilder room_menu(std::string name, ImagePtr image,
                                std::shared_ptr<std::atomic<int>> ppm) {
  return [name, image, ppm] {
    MenuItem line;
    line.label = name + " | CO2: " + std::to_string(ppm->load()) + "ppm";
    line.enabled = false;
    line.icon = image;
    MenuItem quit;
    quit.label = "Quit";
    quit.action = [](Icon& icon, const MenuItem&) {
      icon.set_visible(false);
      icon.stop();
    };
    return std::vector<MenuItem>{line, quit};
  };
}

class XembedRooms : public ::testing::Test {
 protected:
  XembedRooms() : tray_(Desktop::display()), user_(Desktop::display()) {}

  // Runs the program's icon until it stops, with `steps` as its monitor.
  void run(const std::function<void(Icon&)>& steps) {
    platform::XembedIconArgs args{sdbus::createSessionBusConnectionWithAddress(bus_.address()),
                                  "Tolvek Tray",
                                  solid(kGrey),
                                  [] { return std::vector<MenuItem>{}; },
                                  {}};
    Icon* icon = Desktop::create(args);
    icon->run([&](Icon& program) {
      steps(program);
      program.set_visible(false);
      program.stop();
    });
    Desktop::destroy(icon);
  }

  std::unique_ptr<Icon> add_room(Icon& program, int i) {
    const std::string name = kRoomNames[i];
    const ImagePtr image = solid(kRoomColours[i]);
    auto room = program.add_room_icon({"key" + name, "tolvek-tray-" + name, "Tolvek Tray: " + name},
                                      image, room_menu(name, image, ppm_[i]));
    if (room) room->set_tooltip(name + " | CO2: 800ppm");
    return room;
  }

  bool showing(const DockedIcon& icon, Colour c) {
    return user_.share_of_colour(icon.window, c.r, c.g, c.b, 8) > 0.3;
  }
  bool shows(const DockedIcon& icon, Colour c) {
    return eventually([&] { return showing(icon, c); });
  }

  std::string describe(const std::vector<DockedIcon>& docked) {
    std::string text = std::to_string(docked.size()) + " docked:";
    for (const auto& icon : docked) {
      text += " " + std::to_string(icon.window) + "@" + std::to_string(icon.x);
      for (int i = 0; i < 3; ++i) {
        if (showing(icon, kRoomColours[i])) text += "=" + std::string(kRoomNames[i]);
      }
      if (showing(icon, kGrey)) text += "=grey";
    }
    return text;
  }

  bool docked_count(std::size_t n) {
    return eventually([&] { return tray_.docked().size() == n; });
  }

  // The reading each room's menu shows.
  std::shared_ptr<std::atomic<int>> ppm_[3] = {std::make_shared<std::atomic<int>>(800),
                                               std::make_shared<std::atomic<int>>(800),
                                               std::make_shared<std::atomic<int>>(800)};
  PrivateBus bus_;
  StandInTray tray_;
  XUser user_;
};

TEST_F(XembedRooms, StandInForTheProgramIconEachWithItsOwnImageTooltipMenuAndAlert) {
  TestNotificationServer notifications(bus_.address());
  run([&](Icon& program) {
    program.set_visible(true);
    ASSERT_TRUE(docked_count(1));
    const unsigned long program_window = tray_.docked().front().window;

    std::vector<std::unique_ptr<Icon>> rooms;
    for (int i = 0; i < 3; ++i) rooms.push_back(add_room(program, i));
    ASSERT_NE(rooms[0], nullptr);
    // The program's icon leaves; the rooms' dock in the order they came.
    ASSERT_TRUE(eventually([&] {
      const auto docked = tray_.docked();
      return docked.size() == 3 && docked.front().window != program_window;
    }));
    const auto docked = tray_.docked();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(shows(docked[i], kRoomColours[i])) << kRoomNames[i];

    // Each its own tooltip, and its own menu with its image beside the line.
    const DockedIcon office = docked[1];
    user_.move(office.x + office.size / 2, office.y + office.size / 2);
    EXPECT_TRUE(eventually([&] {
      const auto tips = Desktop::shown("tooltip");
      return !tips.empty() && tips.back() == std::vector<std::string>{"Office | CO2: 800ppm"};
    }));
    const DockedIcon classroom = docked[2];
    const std::size_t menus = Desktop::shown("menu").size();
    user_.click(classroom.x + classroom.size / 2, classroom.y + classroom.size / 2, 3);
    ASSERT_TRUE(eventually([&] { return Desktop::shown("menu").size() > menus; }));
    EXPECT_EQ(Desktop::shown("menu").back(),
              (std::vector<std::string>{"-i|Classroom | CO2: 800ppm", "|Quit"}));
    // The open menu follows the reading, its icon kept.
    ppm_[2]->store(1500);
    rooms[2]->refresh_menu_labels();
    EXPECT_TRUE(eventually([&] {
      const auto relabelled = Desktop::shown("relabel");
      return !relabelled.empty() &&
             relabelled.back() == std::vector<std::string>{"Classroom | CO2: 1500ppm"};
    }));
    user_.key("Escape");

    // One room's alert withdrawn leaves the other's on screen.
    rooms[0]->show_notification("Bedroom alert", "High level of CO2 detected");
    ASSERT_TRUE(eventually([&] { return notifications.received().size() == 1; }));
    rooms[1]->show_notification("Office alert", "High level of CO2 detected");
    ASSERT_TRUE(eventually([&] { return notifications.received().size() == 2; }));
    rooms[0]->withdraw_notification();
    rooms[2]->withdraw_notification();
    // Sent after the withdrawals on the same connection, so it arrives after them.
    rooms[2]->show_notification("Classroom alert", "High level of CO2 detected");
    ASSERT_TRUE(eventually([&] { return notifications.received().size() == 3; }));
    EXPECT_EQ(notifications.closed(), std::vector<std::uint32_t>{notifications.received()[0].id});

    // Dropping one leaves the others where they are.
    rooms[1].reset();
    ASSERT_TRUE(docked_count(2));
    const auto left = tray_.docked();
    EXPECT_EQ(left[0].window, docked[0].window);
    EXPECT_EQ(left[1].window, docked[2].window);

    // The program's icon is back when the last room goes.
    rooms.clear();
    EXPECT_TRUE(eventually([&] {
      const auto docked = tray_.docked();
      return docked.size() == 1 && showing(docked.front(), kGrey);
    })) << describe(tray_.docked());
  });
  EXPECT_TRUE(docked_count(0));
}

// Quit from a room's menu ends the loop; the room freed after it is taken
// out of the tray with the module.
TEST_F(XembedRooms, QuitFromARoomsMenuEndsTheProgramAndEveryIcon) {
  run([&](Icon& program) {
    program.set_visible(true);
    auto first = add_room(program, 0);
    auto second = add_room(program, 1);
    ASSERT_TRUE(eventually([&] {
      const auto docked = tray_.docked();
      return docked.size() == 2 && showing(docked[1], kRoomColours[1]);
    })) << describe(tray_.docked());
    const DockedIcon icon = tray_.docked()[1];
    const std::size_t menus = Desktop::shown("menu").size();
    user_.click(icon.x + icon.size / 2, icon.y + icon.size / 2, 1);
    ASSERT_TRUE(eventually([&] { return Desktop::shown("menu").size() > menus; }));
    user_.key("Up");
    user_.key("Return");
    // As the monitor does: it finds the icon hidden, and its rooms go last.
    second->sleep(60);
    EXPECT_FALSE(program.visible());
    EXPECT_FALSE(first->visible());
  });
  EXPECT_TRUE(docked_count(0));
}

}  // namespace
}  // namespace tolvek::testing

// The toolkit loaded here keeps fontconfig's cache for the life of the
// process (as lsan.supp says for the program).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* desktop = new tolvek::testing::Desktop;
  tolvek::testing::Desktop::desktop = desktop;
  ::testing::AddGlobalTestEnvironment(desktop);
  return RUN_ALL_TESTS();
}
