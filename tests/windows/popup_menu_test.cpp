/*
 * Builds real Win32 menus from MenuItem lists and reads them back through the menu API, so the
 * checks see what Windows holds rather than what a builder returned. A MenuBuilder goes into
 * PopupMenu::build, entries are then read by position, and an entry's command id leads back to its
 * MenuItem through menu.item(). Builders and callbacks capture the tests' locals by reference, so
 * a count or a changed reading shows when they ran. No menu is put on screen: actions are called
 * directly, and menu.open() takes the place of a submenu opening.
 */
#include "platform/windows/popup_menu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvek::platform {
namespace {

struct ShownItem {
  std::wstring text;
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
};

// The TRUE passed to GetMenuItemInfoW makes `position` an index; with FALSE it would be taken as a
// command id. The buffer holds 255 characters and the terminator, so a longer label would come
// back cut. A failed read is recorded without ending the test, since ASSERT can't be used in a
// function that returns a value.
ShownItem shown(HMENU menu, int position) {
  wchar_t text[256] = {};
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 256;
  EXPECT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info));
  return {text, info.fType, info.fState, info.wID, info.hSubMenu};
}

// The actions under test ignore their icon.
struct NoIcon : Icon {
  void run(std::function<void(Icon&)>) override {}
  void stop() override {}
  void set_visible(bool) override {}
  bool visible() const override { return false; }
  void sleep(double) override {}
  void set_image(ImagePtr) override {}
  void set_tooltip(std::string) override {}
  void rebuild_menu() override {}
  void show_notification(std::string, std::string) override {}
  void withdraw_notification() override {}
};

MenuItem item(std::string label, bool enabled = true) {
  MenuItem result;
  result.label = std::move(label);
  result.enabled = enabled;
  return result;
}

TEST(PopupMenu, ShowsTheBuildersItemsWithTheirStatesAndRunsTheChosenAction) {
  std::string chosen;
  int check_tests = 0;
  // Both callbacks copy `key`, because the parameter is gone by the time the menu calls them; the
  // counter and `chosen` outlive the menu and are held by reference.
  const auto sensor = [&](std::string key, std::string label) {
    MenuItem entry = item(std::move(label));
    entry.radio = true;
    entry.checked = [&check_tests, key](const MenuItem&) {
      ++check_tests;
      return key == "AA:BB";
    };
    entry.action = [&chosen, key](Icon&, const MenuItem&) { chosen = key; };
    return entry;
  };
  const MenuBuilder builder = [&] {
    MenuItem select = item("Select sensor");
    select.submenu = [&] {
      // The literals are split because a hex escape takes in every hex digit after it: the C after
      // \xB0 and the c of "che" after \xBC would otherwise become part of the escape.
      return std::vector<MenuItem>{sensor("AA:BB",
                                          "Tolvek Sensor | MAC: AA:BB | T: 22.45\xC2\xB0"
                                          "C"),
                                   sensor("aa:bb",
                                          "Tolvek Dorvit | MAC: K&\xC3\xBC"
                                          "che")};
    };
    MenuItem quit = item("Quit");
    quit.action = [&](Icon&, const MenuItem&) { chosen = "Quit"; };
    return std::vector<MenuItem>{item("Tolvek Tray V1.5", false), select, quit};
  };

  const PopupMenu menu = PopupMenu::build(builder);
  ASSERT_EQ(GetMenuItemCount(menu.handle()), 3);
  // One call for each of the two sensors; the three items of the main menu have no check test.
  EXPECT_EQ(check_tests, 2);  // evaluated when built

  const ShownItem version = shown(menu.handle(), 0);
  EXPECT_EQ(version.text, L"Tolvek Tray V1.5");
  EXPECT_TRUE(version.state & MFS_GRAYED);
  EXPECT_EQ(menu.item(version.id)->action, nullptr);

  const ShownItem select = shown(menu.handle(), 1);
  EXPECT_EQ(select.text, L"Select sensor");
  EXPECT_FALSE(select.state & MFS_GRAYED);
  ASSERT_NE(select.submenu, nullptr);
  ASSERT_EQ(GetMenuItemCount(select.submenu), 2);
  const ShownItem first = shown(select.submenu, 0);
  const ShownItem second = shown(select.submenu, 1);
  EXPECT_EQ(first.text, L"Tolvek Sensor | MAC: AA:BB | T: 22.45\u00B0C");
  // A single "&" in a Win32 menu label underlines the next character as its access key, so K&ü has
  // to reach the menu as K&&ü.
  EXPECT_EQ(second.text, L"Tolvek Dorvit | MAC: K&&\u00FCche");  // "&" shown as itself
  for (const ShownItem& sensor_item : {first, second}) {
    EXPECT_TRUE(sensor_item.type & MFT_RADIOCHECK);
    EXPECT_FALSE(sensor_item.state & MFS_GRAYED);
  }
  EXPECT_TRUE(first.state & MFS_CHECKED);
  EXPECT_FALSE(second.state & MFS_CHECKED);  // keys differ in case only

  // Ids lead back to the items that were built, each with its own action.
  const ShownItem quit = shown(menu.handle(), 2);
  EXPECT_EQ(quit.text, L"Quit");
  NoIcon icon;
  const MenuItem* second_sensor = menu.item(second.id);
  ASSERT_NE(second_sensor, nullptr);
  // The second sensor is the unchecked one, so this also shows that an action runs with its own
  // key and not with the checked one.
  second_sensor->action(icon, *second_sensor);
  EXPECT_EQ(chosen, "aa:bb");
  menu.item(quit.id)->action(icon, *menu.item(quit.id));
  EXPECT_EQ(chosen, "Quit");
  // TrackPopupMenu with TPM_RETURNCMD gives 0 when nothing was chosen, so 0 must not lead to an
  // item; 1000 lies far beyond the ids of a menu this small.
  EXPECT_EQ(menu.item(0), nullptr);
  EXPECT_EQ(menu.item(1000), nullptr);
}

// An exception from a submenu builder or a check test stays with its own item: the first is greyed
// over an empty submenu, the second counts as unchecked, and Quit keeps its place and its action.
TEST(PopupMenu, FailingSubmenuBuilderOrCheckTestLeavesTheRestOfTheMenuWorking) {
  const MenuBuilder builder = [] {
    MenuItem select = item("Select sensor");
    select.submenu = []() -> std::vector<MenuItem> {
      throw std::runtime_error("record can't be summarised");
    };
    MenuItem odd = item("odd");
    odd.checked = [](const MenuItem&) -> bool { throw std::runtime_error("no"); };
    MenuItem quit = item("Quit");
    quit.action = [](Icon&, const MenuItem&) {};
    return std::vector<MenuItem>{select, odd, quit};
  };
  const PopupMenu menu = PopupMenu::build(builder);
  ASSERT_EQ(GetMenuItemCount(menu.handle()), 3);
  const ShownItem select = shown(menu.handle(), 0);
  EXPECT_TRUE(select.state & MFS_GRAYED);
  ASSERT_NE(select.submenu, nullptr);
  EXPECT_EQ(GetMenuItemCount(select.submenu), 0);
  EXPECT_FALSE(shown(menu.handle(), 1).state & MFS_CHECKED);
  const ShownItem quit = shown(menu.handle(), 2);
  EXPECT_EQ(quit.text, L"Quit");
  ASSERT_NE(menu.item(quit.id), nullptr);
  EXPECT_TRUE(menu.item(quit.id)->action);
}

// A submenu built as it opens (the sensor list beside readings that follow
// every cycle) is made neither with the menu nor by a relabel, but on each
// WM_INITMENUPOPUP, with the labels of that moment.
TEST(PopupMenu, ASubmenuBuiltAsItOpensIsMadeWhenItOpens) {
  int list_builds = 0;
  std::string reading = "900";
  std::string chosen;
  const MenuBuilder builder = [&] {
    MenuItem select = item("Select sensor");
    select.submenu_when_opened = true;
    select.submenu = [&] {
      ++list_builds;
      MenuItem sensor = item("AA " + reading);
      sensor.radio = true;
      sensor.action = [&chosen](Icon&, const MenuItem&) { chosen = "AA"; };
      return std::vector<MenuItem>{sensor, item("BB")};
    };
    return std::vector<MenuItem>{item("CO2 " + reading, false), select, item("Quit")};
  };
  PopupMenu menu = PopupMenu::build(builder);
  // This handle is used for both openings below, so a relabel and a rebuild must fill the same
  // submenu rather than replace it.
  const HMENU list = shown(menu.handle(), 1).submenu;
  ASSERT_NE(list, nullptr);
  reading = "950";
  // The relabel runs the main builder again and puts the new text into the existing menu: "CO2
  // 900" becomes "CO2 950", while the list stays unbuilt.
  EXPECT_TRUE(menu.relabel(builder));
  EXPECT_EQ(shown(menu.handle(), 0).text, L"CO2 950");
  EXPECT_EQ(list_builds, 0);
  // The main menu is not a submenu built on opening, so open() reports that it had nothing to
  // make.
  EXPECT_FALSE(menu.open(menu.handle()));

  for (const char* now : {"950", "990"}) {
    SCOPED_TRACE(now);
    reading = now;
    ASSERT_TRUE(menu.open(list));
    ASSERT_EQ(GetMenuItemCount(list), 2);
    const ShownItem sensor = shown(list, 0);
    // Widening character by character is right here only because the reading is plain ASCII
    // digits.
    EXPECT_EQ(sensor.text, L"AA " + std::wstring(reading.begin(), reading.end()));
    EXPECT_TRUE(sensor.type & MFT_RADIOCHECK);
    // Opened again, the list takes the same ids: they don't add up.
    EXPECT_EQ(sensor.id, 3u);
    NoIcon icon;
    const MenuItem* chosen_item = menu.item(sensor.id);
    ASSERT_NE(chosen_item, nullptr);
    chosen_item->action(icon, *chosen_item);
    EXPECT_EQ(chosen, "AA");
  }
  EXPECT_EQ(list_builds, 2);
}

// The bitmap beside an item: its width and its pixels (BGRA), or nothing.
struct ItemBitmap {
  LONG width = 0;
  WORD bits = 0;
  std::vector<std::uint32_t> pixels;
};

// The result stays empty when the entry has no bitmap, and also when the bitmap is not a DIB
// section: GetObjectW then fills in only the smaller BITMAP part and returns that size.
ItemBitmap item_bitmap(HMENU menu, int position) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_BITMAP;
  ItemBitmap result;
  if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) ||
      info.hbmpItem == nullptr) {
    return result;
  }
  DIBSECTION section = {};
  if (GetObjectW(info.hbmpItem, sizeof section, &section) != sizeof section) {
    return result;
  }
  result.width = section.dsBm.bmWidth;
  result.bits = section.dsBm.bmBitsPixel;
  const auto* first = static_cast<const std::uint32_t*>(section.dsBm.bmBits);
  // Rows of 32-bit pixels need no padding, so width times height values cover the whole bitmap.
  // They are copied because the memory belongs to the bitmap.
  result.pixels.assign(first, first + section.dsBm.bmWidth * section.dsBm.bmHeight);
  return result;
}

TEST(PopupMenu, AnItemsImageShowsBesideItAtTheSmallIconSizeWithPremultipliedAlpha) {
  // A decoded image (premultiplied already) and a drawn one (straight alpha),
  // both a half-transparent red, and a line without.
  auto decoded = std::make_shared<Image>();
  decoded->width = decoded->height = 2;
  for (int i = 0; i < 4; ++i) {
    // Bytes in the order blue, green, red, alpha. All four pixels are equal, so scaling from 2 by
    // 2 to the menu's size leaves the colour as it is.
    decoded->pixels.insert(decoded->pixels.end(), {0, 0, 0x80, 0x80});
  }
  auto drawn = std::make_shared<Image>();
  drawn->render = [](int size) {
    RgbaImage picture;
    picture.width = picture.height = size;
    for (int i = 0; i < size * size; ++i) {
      // Bytes in the order red, green, blue, alpha, with full red: premultiplying gives 0xFF *
      // 0x80 / 0xFF = 0x80, the same red as in the decoded image.
      picture.pixels.insert(picture.pixels.end(), {0xFF, 0, 0, 0x80});
    }
    return picture;
  };
  const MenuBuilder builder = [&] {
    MenuItem bedroom = item("Bedroom | CO2: 1850ppm", false);
    bedroom.icon = decoded;
    MenuItem office = item("Office | CO2: 706ppm", false);
    office.icon = drawn;
    return std::vector<MenuItem>{item("Tolvek Tray V1.5", false), bedroom, office, item("Quit")};
  };
  const PopupMenu menu = PopupMenu::build(builder);
  const int size = GetSystemMetrics(SM_CXSMICON);
  EXPECT_TRUE(item_bitmap(menu.handle(), 0).pixels.empty());
  EXPECT_TRUE(item_bitmap(menu.handle(), 3).pixels.empty());
  for (const int line : {1, 2}) {
    SCOPED_TRACE(line);
    const ItemBitmap bitmap = item_bitmap(menu.handle(), line);
    EXPECT_EQ(bitmap.width, size);
    EXPECT_EQ(bitmap.bits, 32);
    ASSERT_FALSE(bitmap.pixels.empty());
    // The bytes 00 00 80 80 read as a little-endian number: alpha 0x80, red 0x80, no green or
    // blue. Unmultiplied red would give 0x80FF0000, and swapped channels 0x80000080.
    EXPECT_EQ(bitmap.pixels[bitmap.pixels.size() / 2], 0x80800000u);
  }
  EXPECT_EQ(shown(menu.handle(), 1).text, L"Bedroom | CO2: 1850ppm");
}

// Without the main list there is nothing to show, so this exception reaches the caller, unlike one
// from a submenu builder or a check test.
TEST(PopupMenu, FailingMainBuilderIsReported) {
  const MenuBuilder builder = []() -> std::vector<MenuItem> { throw std::runtime_error("x"); };
  EXPECT_THROW(PopupMenu::build(builder), std::runtime_error);
}

}  // namespace
}  // namespace tolvek::platform
