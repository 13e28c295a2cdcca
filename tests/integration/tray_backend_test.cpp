// The tray facility over D-Bus, read by a test tray host on a private bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "devicedata/device_table.hpp"
#include "glance/number_icon.hpp"
#include "monitor/co2_indication.hpp"
#include "monitor/rooms/band_image.hpp"
#include "platform/linux/item/item.hpp"
#include "selection/menu.hpp"
#include "settings/settings.hpp"
#include "tests/e2e/harness/bus_harness.hpp"

namespace tolvek::testing {
namespace {

using namespace std::chrono_literals;
using platform::Icon;
using platform::MenuBuilder;
using platform::MenuItem;

platform::ImagePtr solid_image(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto image = std::make_shared<platform::Image>();
  for (int size : platform::kIconSizes) {
    platform::Pixmap pixmap{size, size, {}};
    for (int i = 0; i < size * size; ++i) pixmap.argb.insert(pixmap.argb.end(), {255, r, g, b});
    image->pixmaps.push_back(std::move(pixmap));
  }
  return image;
}

// The icon running on an event thread of its own, with a setup routine that
// only waits for the end; the test thread plays the monitor thread.
class RunningIcon {
 public:
  // `items_apart`: the items on connections of their own, as the program
  // has them; unique_name() is then the loop's connection's, not the item's.
  RunningIcon(const std::string& address, MenuBuilder menu,
              std::function<void(Icon&)> setup = nullptr, platform::RegistrationPace pace = {},
              std::function<void()> watcher_gone = {}, bool items_apart = false) {
    auto connection = sdbus::createSessionBusConnectionWithAddress(address);
    unique_name_ = connection->getUniqueName();
    platform::ConnectBus connect;
    if (items_apart) {
      connect = [address] { return sdbus::createSessionBusConnectionWithAddress(address); };
    }
    icon_ = std::make_unique<platform::DbusTrayIcon>(
        std::move(connection), "Test Tray", solid_image(200, 100, 50), std::move(menu), pace,
        platform::IconHome{}, std::move(watcher_gone), std::move(connect));
    if (!setup) {
      setup = [done = done_.get_future().share()](Icon&) { done.wait(); };
    }
    thread_ = std::thread([this, setup = std::move(setup)] {
      try {
        icon_->run(setup);
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    });
  }

  ~RunningIcon() { finish(); }

  void finish() {
    if (!thread_.joinable()) return;
    done_.set_value();
    icon_->set_visible(false);
    icon_->stop();
    thread_.join();
  }

  Icon& icon() { return *icon_; }
  const std::string& unique_name() const { return unique_name_; }
  std::thread::id event_thread() const { return thread_.get_id(); }
  const std::string& failure() const { return failure_; }

 private:
  std::string unique_name_;
  std::unique_ptr<platform::DbusTrayIcon> icon_;
  std::promise<void> done_;
  std::thread thread_;
  std::string failure_;
};

class TrayBackend : public ::testing::Test {
 protected:
  PrivateBus bus_;
  TrayHost host_{bus_.address()};
};

// A menu like the program's: disabled texts, a radio submenu, actions.
struct TestMenu {
  std::atomic<int> builds{0};
  std::atomic<int> clicks{0};
  std::atomic<int> disabled_clicks{0};
  std::atomic<bool> wrong_thread{false};
  std::atomic<bool> cc_chosen{false};
  std::thread::id event_thread;

  MenuBuilder builder() {
    return [this] {
      ++builds;
      std::vector<MenuItem> items(6);
      items[0].label = "Version_1.5";
      items[0].enabled = false;
      items[1].label = "Pick";
      items[1].submenu = [this] {
        std::vector<MenuItem> devices(2);
        devices[0].label = "AA_BB";
        devices[0].radio = true;
        devices[0].checked = [this](const MenuItem&) { return !cc_chosen; };
        devices[1].label = "CC";
        devices[1].radio = true;
        devices[1].checked = [this](const MenuItem&) { return cc_chosen.load(); };
        devices[1].action = [this](Icon&, const MenuItem&) { cc_chosen = true; };
        return devices;
      };
      items[2].label = "Act";
      items[2].action = [this](Icon&, const MenuItem& item) {
        if (std::this_thread::get_id() != event_thread) wrong_thread = true;
        if (item.label == "Act") ++clicks;
      };
      items[3].label = "Greyed";
      items[3].enabled = false;
      items[3].action = [this](Icon&, const MenuItem&) { ++disabled_clicks; };
      items[4].label = "Boom";
      items[4].action = [](Icon&, const MenuItem&) { throw std::runtime_error("action failed"); };
      items[5].label = "Broken";
      items[5].submenu = []() -> std::vector<MenuItem> { throw std::runtime_error("no summary"); };
      return items;
    };
  }
};

std::set<std::int32_t> all_ids(const MenuEntry& entry) {
  std::set<std::int32_t> ids{entry.id};
  for (const auto& child : entry.children) ids.merge(all_ids(child));
  return ids;
}

std::vector<std::string> labels(const MenuEntry& entry) {
  std::vector<std::string> result;
  for (const auto& child : entry.children) result.push_back(child.label());
  return result;
}

TEST_F(TrayBackend, MenuLayoutPropertiesAndEvents) {
  TestMenu menu;
  RunningIcon tray(bus_.address(), menu.builder());
  menu.event_thread = tray.event_thread();
  const std::string item = tray.unique_name();
  SignalLog signals(bus_.address(), "type='signal',sender='" + item + "',path='/MenuBar'");
  auto& proxy = host_.menu(item);

  const Layout first = host_.layout(item);
  EXPECT_EQ(first.root.id, 0);
  EXPECT_EQ(first.root.text("children-display"), "submenu");
  ASSERT_EQ(labels(first.root),
            (std::vector<std::string>{"Version__1.5", "Pick", "Act", "Greyed", "Boom", "Broken"}));
  const MenuEntry& version = first.root.children[0];
  EXPECT_FALSE(version.enabled());
  EXPECT_FALSE(version.has("toggle-type"));
  const MenuEntry& pick = first.root.children[1];
  EXPECT_EQ(pick.text("children-display"), "submenu");
  ASSERT_EQ(labels(pick), (std::vector<std::string>{"AA__BB", "CC"}));
  EXPECT_EQ(pick.children[0].text("toggle-type"), "radio");
  EXPECT_EQ(pick.children[0].toggle_state(), 1);
  EXPECT_EQ(pick.children[1].toggle_state(), 0);
  EXPECT_TRUE(pick.children[1].enabled());
  // A submenu whose builder fails shows empty; the rest of the menu stands.
  EXPECT_EQ(first.root.children[5].text("children-display"), "submenu");
  EXPECT_TRUE(first.root.children[5].children.empty());

  // Depth and property filter.
  EXPECT_TRUE(host_.layout(item, 0, 0).root.children.empty());
  const Layout shallow = host_.layout(item, 0, 1, {"label"});
  ASSERT_EQ(shallow.root.children.size(), 6u);
  EXPECT_TRUE(shallow.root.children[1].children.empty());
  EXPECT_EQ(shallow.root.children[0].props.size(), 1u);
  const Layout sub = host_.layout(item, pick.id);
  EXPECT_EQ(labels(sub.root), (std::vector<std::string>{"AA__BB", "CC"}));

  std::vector<sdbus::Struct<std::int32_t, std::map<std::string, sdbus::Variant>>> group;
  proxy.callMethod("GetGroupProperties")
      .onInterface("com.canonical.dbusmenu")
      .withArguments(std::vector<std::int32_t>{version.id, 99999},
                     std::vector<std::string>{"enabled"})
      .storeResultsTo(group);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].get<0>(), version.id);
  EXPECT_EQ(group[0].get<1>().size(), 1u);
  EXPECT_FALSE(group[0].get<1>().at("enabled").get<bool>());

  sdbus::Variant label;
  proxy.callMethod("GetProperty")
      .onInterface("com.canonical.dbusmenu")
      .withArguments(pick.id, std::string("label"))
      .storeResultsTo(label);
  EXPECT_EQ(label.get<std::string>(), "Pick");
  bool need_update = true;
  proxy.callMethod("AboutToShow")
      .onInterface("com.canonical.dbusmenu")
      .withArguments(pick.id)
      .storeResultsTo(need_update);
  EXPECT_FALSE(need_update);
  std::vector<std::int32_t> group_updates, group_errors;
  proxy.callMethod("AboutToShowGroup")
      .onInterface("com.canonical.dbusmenu")
      .withArguments(std::vector<std::int32_t>{pick.id, 99999})
      .storeResultsTo(group_updates, group_errors);
  EXPECT_TRUE(group_updates.empty());
  EXPECT_EQ(group_errors, std::vector<std::int32_t>{99999});
  EXPECT_EQ(proxy.getProperty("Version").onInterface("com.canonical.dbusmenu").get<std::uint32_t>(),
            3u);

  // Unknown ids are refused.
  EXPECT_THROW(host_.layout(item, 99999), sdbus::Error);
  EXPECT_THROW(host_.click(item, 99999), sdbus::Error);
  EXPECT_THROW(proxy.callMethod("GetProperty")
                   .onInterface("com.canonical.dbusmenu")
                   .withArguments(std::int32_t{99999}, std::string("label"))
                   .storeResultsTo(label),
               sdbus::Error);
  EXPECT_THROW(proxy.callMethod("AboutToShow")
                   .onInterface("com.canonical.dbusmenu")
                   .withArguments(std::int32_t{99999})
                   .storeResultsTo(need_update),
               sdbus::Error);

  // Clicks run the action on the event thread; disabled items do nothing;
  // a throwing action leaves the menu working. None of these changes what
  // the menu shows, so it keeps its revision and ids (the layout is read on
  // the event thread after the action and its rebuild have run).
  host_.click(item, first.root.children[3].id);
  host_.click(item, first.root.children[4].id);
  host_.click(item, first.root.children[2].id);
  ASSERT_TRUE(eventually([&] { return menu.clicks == 1; }));
  EXPECT_FALSE(menu.wrong_thread);
  EXPECT_EQ(menu.disabled_clicks, 0);
  const Layout unchanged = host_.layout(item);
  EXPECT_EQ(unchanged.revision, first.revision);
  EXPECT_EQ(all_ids(unchanged.root), all_ids(first.root));
  EXPECT_EQ(signals.count("LayoutUpdated"), 0u);

  // A choice that moves the radio mark rebuilds the menu at once, with fresh
  // ids, so a host holding an old id never hits a different item.
  host_.click(item, pick.children[1].id);
  ASSERT_TRUE(eventually([&] { return host_.layout(item).revision > first.revision; }));
  ASSERT_TRUE(eventually([&] { return signals.count("LayoutUpdated") == 1; }));
  Layout second = host_.layout(item);
  EXPECT_EQ(second.root.children[1].children[0].toggle_state(), 0);
  EXPECT_EQ(second.root.children[1].children[1].toggle_state(), 1);
  std::set<std::int32_t> old_ids = all_ids(first.root);
  old_ids.erase(0);
  for (std::int32_t id : all_ids(second.root)) EXPECT_EQ(old_ids.count(id), 0u) << id;
  EXPECT_THROW(host_.click(item, first.root.children[2].id), sdbus::Error);
  host_.click(item, second.root.children[2].id);
  ASSERT_TRUE(eventually([&] { return menu.clicks == 2; }));

  // EventGroup reports the ids it does not know.
  std::vector<std::int32_t> errors;
  proxy.callMethod("EventGroup")
      .onInterface("com.canonical.dbusmenu")
      .withArguments(
          std::vector<sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>>{
              {second.root.children[2].id, "clicked", sdbus::Variant(std::int32_t{0}), 0u},
              {99999, "clicked", sdbus::Variant(std::int32_t{0}), 0u}})
      .storeResultsTo(errors);
  EXPECT_EQ(errors, std::vector<std::int32_t>{99999});
  ASSERT_TRUE(eventually([&] { return menu.clicks == 3; }));

  // A rebuild asked for by the monitor calls the builder but tells hosts
  // only when what they show changed. Signals from one sender arrive in
  // order, so the second rebuild's LayoutUpdated arriving alone shows the
  // first sent none.
  const int builds = menu.builds;
  const std::size_t updates = signals.count("LayoutUpdated");
  tray.icon().rebuild_menu();
  ASSERT_TRUE(eventually([&] { return menu.builds > builds; }));
  const Layout third = host_.layout(item);
  EXPECT_EQ(third.revision, second.revision);
  EXPECT_EQ(all_ids(third.root), all_ids(second.root));
  menu.cc_chosen = false;
  tray.icon().rebuild_menu();
  ASSERT_TRUE(eventually([&] { return signals.count("LayoutUpdated") > updates; }));
  const Layout fourth = host_.layout(item);
  EXPECT_GT(fourth.revision, third.revision);
  EXPECT_NE(fourth.root.children[0].id, third.root.children[0].id);
  EXPECT_EQ(fourth.root.children[1].children[0].toggle_state(), 1);
  EXPECT_EQ(signals.count("LayoutUpdated"), updates + 1);

  // Before opening, hosts ask: an unchanged menu keeps its ids, a changed
  // one is rebuilt and announced.
  auto about_to_show_root = [&] {
    bool update = false;
    proxy.callMethod("AboutToShow")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(std::int32_t{0})
        .storeResultsTo(update);
    return update;
  };
  EXPECT_FALSE(about_to_show_root());
  EXPECT_EQ(host_.layout(item).revision, fourth.revision);
  menu.cc_chosen = true;
  const std::size_t before_change = signals.count("LayoutUpdated");
  EXPECT_TRUE(about_to_show_root());
  const Layout fifth = host_.layout(item);
  EXPECT_GT(fifth.revision, fourth.revision);
  EXPECT_EQ(fifth.root.children[1].children[0].toggle_state(), 0);
  EXPECT_EQ(fifth.root.children[1].children[1].toggle_state(), 1);
  EXPECT_TRUE(eventually([&] { return signals.count("LayoutUpdated") > before_change; }));
  EXPECT_EQ(tray.failure(), "");
}

// Texts that follow every reading reach hosts as new labels of the items
// they hold, under the same ids and revision; any other change is a rebuild.
TEST_F(TrayBackend, RefreshedLabelsAreUpdatedInPlace) {
  std::mutex mutex;
  std::string readings = "CO2: 900ppm";
  std::string sensor = "AA_BB: 900ppm";
  bool checked = true;
  MenuBuilder builder = [&] {
    std::lock_guard lock(mutex);
    std::vector<MenuItem> items(3);
    items[0].label = "Version";
    items[0].enabled = false;
    items[1].label = readings;
    items[1].enabled = false;
    items[2].label = "Pick";
    items[2].submenu = [&] {
      std::lock_guard inner(mutex);
      std::vector<MenuItem> devices(1);
      devices[0].label = sensor;
      devices[0].radio = true;
      devices[0].checked = [checked](const MenuItem&) { return checked; };
      return devices;
    };
    return items;
  };
  auto set = [&](std::string new_readings, std::string new_sensor, bool new_checked) {
    std::lock_guard lock(mutex);
    readings = std::move(new_readings);
    sensor = std::move(new_sensor);
    checked = new_checked;
  };
  RunningIcon tray(bus_.address(), builder);
  const std::string item = tray.unique_name();
  SignalLog layouts(bus_.address(), "type='signal',sender='" + item + "',member='LayoutUpdated'");
  MenuPropertyUpdates updates(bus_.address(), item);
  const Layout first = host_.layout(item);
  const std::int32_t readings_id = first.root.children[1].id;
  const std::int32_t sensor_id = first.root.children[2].children[0].id;

  // Both readings change: one signal with the two labels alone.
  set("CO2: 950ppm", "AA_BB: 950ppm", true);
  tray.icon().refresh_menu_labels();
  ASSERT_TRUE(eventually([&] { return updates.signals().size() == 1; }));
  const auto signal = updates.signals()[0];
  ASSERT_EQ(signal.updated.size(), 2u);
  EXPECT_EQ(signal.removed, 0u);
  std::map<std::int32_t, std::string> sent;
  for (const auto& [id, props] : signal.updated) {
    ASSERT_EQ(props.size(), 1u);
    sent[id] = props.at("label").get<std::string>();
  }
  EXPECT_EQ(sent, (std::map<std::int32_t, std::string>{{readings_id, "CO2: 950ppm"},
                                                       {sensor_id, "AA__BB: 950ppm"}}));
  // Hosts that read again get the same ids and revision with the new texts.
  const Layout second = host_.layout(item);
  EXPECT_EQ(second.revision, first.revision);
  EXPECT_EQ(all_ids(second.root), all_ids(first.root));
  EXPECT_EQ(second.root.children[1].label(), "CO2: 950ppm");
  std::vector<sdbus::Struct<std::int32_t, std::map<std::string, sdbus::Variant>>> group;
  host_.menu(item)
      .callMethod("GetGroupProperties")
      .onInterface("com.canonical.dbusmenu")
      .withArguments(std::vector<std::int32_t>{sensor_id}, std::vector<std::string>{"label"})
      .storeResultsTo(group);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].get<1>().at("label").get<std::string>(), "AA__BB: 950ppm");

  // Nothing changed: nothing sent. Signals from one sender arrive in order,
  // so the rebuild's LayoutUpdated arriving alone shows this sent none.
  tray.icon().refresh_menu_labels();
  // A check mark that moved is no label: the menu is rebuilt.
  set("CO2: 960ppm", "AA_BB: 960ppm", false);
  tray.icon().refresh_menu_labels();
  ASSERT_TRUE(eventually([&] { return layouts.count("LayoutUpdated") == 1; }));
  EXPECT_EQ(updates.signals().size(), 1u);
  const Layout third = host_.layout(item);
  EXPECT_GT(third.revision, second.revision);
  EXPECT_EQ(third.root.children[1].label(), "CO2: 960ppm");
  EXPECT_EQ(third.root.children[2].children[0].toggle_state(), 0);
  EXPECT_EQ(tray.failure(), "");
}

// A submenu built as it opens (the sensor list beside readings that follow
// every cycle) is built neither with the menu nor when labels refresh, but at
// AboutToShow or at a layout that shows its items, whichever comes first,
// with the labels of that moment.
TEST_F(TrayBackend, ASubmenuBuiltAsItOpensShowsTheLabelsOfThatMoment) {
  std::mutex mutex;
  std::string readings = "CO2: 900ppm";
  std::vector<std::string> sensors{"AA_BB: 900ppm"};
  std::atomic<int> list_builds{0};
  MenuBuilder builder = [&] {
    std::lock_guard lock(mutex);
    std::vector<MenuItem> items(2);
    items[0].label = readings;
    items[0].enabled = false;
    items[1].label = "Pick";
    items[1].submenu_when_opened = true;
    items[1].submenu = [&] {
      ++list_builds;
      std::lock_guard inner(mutex);
      std::vector<MenuItem> list(sensors.size());
      for (std::size_t i = 0; i < sensors.size(); ++i) {
        list[i].label = sensors[i];
        list[i].radio = true;
      }
      return list;
    };
    return items;
  };
  auto set = [&](std::string new_readings, std::vector<std::string> new_sensors) {
    std::lock_guard lock(mutex);
    readings = std::move(new_readings);
    sensors = std::move(new_sensors);
  };
  RunningIcon tray(bus_.address(), builder);
  const std::string item = tray.unique_name();
  auto& proxy = host_.menu(item);
  auto about_to_show = [&](std::int32_t id) {
    bool update = false;
    proxy.callMethod("AboutToShow")
        .onInterface("com.canonical.dbusmenu")
        .withArguments(id)
        .storeResultsTo(update);
    return update;
  };
  using Labels = std::vector<std::string>;

  const Layout top = host_.layout(item, 0, 1);
  const std::int32_t pick = top.root.children[1].id;
  EXPECT_EQ(top.root.children[1].text("children-display"), "submenu");
  set("CO2: 950ppm", {"AA_BB: 950ppm"});
  tray.icon().refresh_menu_labels();
  tray.icon().rebuild_menu();
  ASSERT_TRUE(eventually(
      [&] { return host_.layout(item, 0, 1).root.children[0].label() == "CO2: 950ppm"; }));
  EXPECT_EQ(list_builds, 0);

  // Opened with AboutToShow: built then, and not again for its layout.
  EXPECT_TRUE(about_to_show(pick));
  EXPECT_EQ(list_builds, 1);
  const Layout opened = host_.layout(item, pick);
  EXPECT_EQ(labels(opened.root), Labels{"AA__BB: 950ppm"});
  EXPECT_EQ(list_builds, 1);
  // Opened again: new labels under the same ids; unchanged, nothing to read.
  set("CO2: 990ppm", {"AA_BB: 990ppm"});
  EXPECT_TRUE(about_to_show(pick));
  const Layout relabelled = host_.layout(item, pick);
  EXPECT_EQ(labels(relabelled.root), Labels{"AA__BB: 990ppm"});
  EXPECT_EQ(all_ids(relabelled.root), all_ids(opened.root));
  EXPECT_FALSE(about_to_show(pick));

  // A host that never calls AboutToShow reads it with the whole layout; a
  // list of another shape gets fresh ids and a new revision.
  set("CO2: 990ppm", {"AA_BB: 990ppm", "CC: 700ppm"});
  const int builds = list_builds;
  const Layout whole = host_.layout(item);
  EXPECT_EQ(list_builds, builds + 1);
  EXPECT_EQ(labels(*whole.root.find("Pick")), (Labels{"AA__BB: 990ppm", "CC: 700ppm"}));
  EXPECT_GT(whole.revision, relabelled.revision);
  EXPECT_EQ(whole.root.children[1].id, pick);
  for (const auto& entry : whole.root.children[1].children) {
    EXPECT_EQ(all_ids(relabelled.root).count(entry.id), 0u);
  }
  EXPECT_THROW(host_.layout(item, relabelled.root.children[0].id), sdbus::Error);
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, ItemPropertiesFollowTheIconAndItsVisibleFlag) {
  RunningIcon tray(bus_.address(), [] {
    std::vector<MenuItem> items(1);
    items[0].label = "Quit";
    return items;
  });
  const std::string item = tray.unique_name();
  SignalLog signals(bus_.address(),
                    "type='signal',sender='" + item + "',path='/StatusNotifierItem'");
  std::optional<TestWatcher> watcher;
  watcher.emplace(bus_.address());

  // Exported at once, but announced only once visible.
  EXPECT_EQ(host_.text_property(item, "Status"), "Passive");
  EXPECT_EQ(host_.layout(item).root.children.size(), 1u);
  EXPECT_EQ(watcher->registrations(), 0);
  EXPECT_FALSE(tray.icon().visible());

  tray.icon().set_visible(true);
  EXPECT_TRUE(tray.icon().visible());
  ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }));
  // Registered by object path, so the watcher lists the unique name; the
  // well-known name is owned all the same, for those who look for it.
  const std::string name = watcher->items().front();
  EXPECT_EQ(name, item);
  const std::string well_known = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  EXPECT_EQ(host_.text_property(well_known, "Id"), "Test Tray");
  EXPECT_EQ(host_.text_property(name, "Status"), "Active");
  EXPECT_EQ(host_.text_property(name, "Id"), "Test Tray");
  EXPECT_EQ(host_.text_property(name, "Title"), "Test Tray");
  EXPECT_EQ(host_.text_property(name, "Category"), "Hardware");
  EXPECT_EQ(host_.text_property(name, "IconName"), "");
  EXPECT_TRUE(host_.property(name, "ItemIsMenu").get<bool>());
  EXPECT_EQ(host_.property(name, "WindowId").get<std::int32_t>(), 0);
  EXPECT_EQ(host_.menu_path(name), "/MenuBar");
  EXPECT_EQ(host_.icon_pixmaps(name), pixmaps_of(solid_image(200, 100, 50)));
  // A,R,G,B byte order.
  EXPECT_EQ(host_.icon_pixmaps(name).front().get<2>()[0], 255);
  EXPECT_EQ(host_.icon_pixmaps(name).front().get<2>()[1], 200);

  tray.icon().set_image(solid_image(1, 2, 3));
  tray.icon().set_tooltip("CO2 <high> & \"rising\"");
  ASSERT_TRUE(eventually([&] { return signals.count("NewToolTip") == 1; }));
  EXPECT_EQ(signals.count("NewIcon"), 1u);
  EXPECT_EQ(host_.icon_pixmaps(name), pixmaps_of(solid_image(1, 2, 3)));
  const auto [tip_icon, tip_pixmaps, tip_title, tip_body] = host_.tooltip(name);
  EXPECT_EQ(tip_icon, "");
  EXPECT_EQ(tip_title, "Test Tray");
  EXPECT_EQ(tip_body, "CO2 &lt;high&gt; &amp; &quot;rising&quot;");
  // Hosts draw the item's icon beside the tooltip; pixmaps here would only
  // double what every reading of the item's properties costs.
  EXPECT_TRUE(tip_pixmaps.empty());

  // The same text again is no change, so hosts are not told to re-read it;
  // the later NewIcon shows that anything sent before it has arrived.
  tray.icon().set_tooltip("CO2 <high> & \"rising\"");
  tray.icon().set_image(solid_image(4, 5, 6));
  ASSERT_TRUE(eventually([&] { return signals.count("NewIcon") == 2; }));
  EXPECT_EQ(signals.count("NewToolTip"), 1u);

  // A restarted watcher gets the item again.
  watcher.reset();
  watcher.emplace(bus_.address());
  ASSERT_TRUE(eventually([&] { return watcher->items() == std::vector<std::string>{name}; }));

  // Hidden: Passive, and the well-known name goes.
  tray.icon().set_visible(false);
  ASSERT_TRUE(eventually([&] { return host_.text_property(item, "Status") == "Passive"; }));
  EXPECT_THROW(host_.text_property(well_known, "Id"), sdbus::Error);
  // The signal log reads on a connection of its own, so it may lag the reply.
  EXPECT_TRUE(eventually([&] { return signals.count("NewStatus") >= 2; }));

  const int registrations = watcher->registrations();
  tray.icon().set_visible(true);
  ASSERT_TRUE(eventually([&] { return watcher->registrations() > registrations; }));
  EXPECT_EQ(watcher->items(), std::vector<std::string>{name});
  EXPECT_EQ(host_.text_property(well_known, "Status"), "Active");
  EXPECT_EQ(tray.failure(), "");
}

// Short waits, so that a registration left unconfirmed is made again well
// within a test; a confirmed one must then stay quiet for many such waits.
constexpr platform::RegistrationPace kQuickPace{200ms, 800ms};
constexpr auto kSeveralWaits = 2500ms;

// Some hosts drop an item while they first read it, and the item must not
// depend on winning that race.
TEST_F(TrayBackend, RegistersAgainUntilTheWatcherListsIt) {
  TestWatcher watcher(bus_.address(), {.ignore_first = 2});
  RunningIcon tray(bus_.address(), {}, nullptr, kQuickPace);
  const std::string item = tray.unique_name();
  tray.icon().set_visible(true);
  ASSERT_TRUE(eventually([&] { return watcher.items() == std::vector<std::string>{item}; }));
  EXPECT_EQ(watcher.registrations(), 3);

  // Dropped later on: registers again, once.
  watcher.drop(item);
  ASSERT_TRUE(eventually([&] { return watcher.items() == std::vector<std::string>{item}; }));
  std::this_thread::sleep_for(kSeveralWaits);
  EXPECT_EQ(watcher.registrations(), 4);
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, StopsRegisteringOnceHidden) {
  TestWatcher watcher(bus_.address(), {.ignore_first = 1000});
  RunningIcon tray(bus_.address(), {}, nullptr, kQuickPace);
  tray.icon().set_visible(true);
  ASSERT_TRUE(eventually([&] { return watcher.registrations() >= 2; }));
  tray.icon().set_visible(false);
  ASSERT_TRUE(
      eventually([&] { return host_.text_property(tray.unique_name(), "Status") == "Passive"; }));
  // The bus keeps each sender's order, so once the watcher has answered
  // this, it has also seen every registration made before the hiding.
  sdbus::createProxy(host_.connection(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
      ->getProperty("RegisteredStatusNotifierItems")
      .onInterface("org.kde.StatusNotifierWatcher");
  const int registrations = watcher.registrations();
  std::this_thread::sleep_for(kSeveralWaits);
  EXPECT_EQ(watcher.registrations(), registrations);
  EXPECT_EQ(tray.failure(), "");
}

// Hosts list items in different forms and not all of them announce one;
// whichever they use, a listed item registers once and no more.
TEST_F(TrayBackend, CountsItselfListedInTheFormsHostsUse) {
  struct Case {
    const char* what;
    WatcherOptions options;
    const char* suffix;
  };
  const Case cases[] = {
      {"unique name, announced", {}, ""},
      {"unique name, only listed", {.announce = false}, ""},
      {"unique name and path, announced", {.path_joiner = ""}, "/StatusNotifierItem"},
      {"unique name and path, only listed",
       {.path_joiner = "", .announce = false},
       "/StatusNotifierItem"},
      {"unique name @ path, only listed",
       {.path_joiner = "@", .announce = false},
       "@/StatusNotifierItem"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestWatcher watcher(bus_.address(), c.options);
    RunningIcon tray(bus_.address(), {}, nullptr, kQuickPace);
    tray.icon().set_visible(true);
    const std::vector<std::string> listed{tray.unique_name() + c.suffix};
    ASSERT_TRUE(eventually([&] { return watcher.items() == listed; }));
    std::this_thread::sleep_for(kSeveralWaits);
    EXPECT_EQ(watcher.registrations(), 1);
    EXPECT_EQ(tray.failure(), "");
  }
}

TEST(WatcherEntries, NameOurItemInEveryFormAndNothingElse) {
  const std::vector<std::string> names{":1.42", "org.kde.StatusNotifierItem-7-1"};
  const struct {
    const char* entry;
    bool ours;
  } cases[] = {
      {":1.42", true},
      {":1.42/StatusNotifierItem", true},
      {":1.42@/StatusNotifierItem", true},
      {"org.kde.StatusNotifierItem-7-1", true},
      {"org.kde.StatusNotifierItem-7-1/StatusNotifierItem", true},
      {":1.420", false},
      {":1.4", false},
      {":1.42/Other", false},
      {":1.42@", false},
      {":1.42@@/StatusNotifierItem", false},
      {":1.42/StatusNotifierItem/x", false},
      {"org.kde.StatusNotifierItem-7-10", false},
      {"/StatusNotifierItem", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::names_our_item(c.entry, names, "/StatusNotifierItem"), c.ours) << c.entry;
  }
}

// Hosts answer every signal by reading the item or its whole menu again, so
// each cycle's tooltip change must cost them one reading of the item and
// nothing more.
TEST_F(TrayBackend, OnlyWhatChangedIsAnnounced) {
  std::atomic<int> co2{612};
  RunningIcon tray(bus_.address(), [&co2] {
    std::vector<MenuItem> items(2);
    items[0].label = "CO2: " + std::to_string(co2) + "ppm";
    items[0].enabled = false;
    items[1].label = "Quit";
    return items;
  });
  const std::string item = tray.unique_name();
  SignalLog signals(bus_.address(), "type='signal',sender='" + item + "'");
  Icon& icon = tray.icon();

  // A tooltip change, a menu rebuild that shows nothing new and the same
  // text again: one NewToolTip per different text, nothing else.
  icon.set_tooltip("CO2: 612ppm");
  icon.rebuild_menu();
  icon.set_tooltip("CO2: 612ppm");
  icon.set_tooltip("CO2: 640ppm");
  ASSERT_TRUE(eventually([&] { return signals.count("NewToolTip") == 2; }));
  EXPECT_EQ(signals.members(), (std::vector<std::string>{"NewToolTip", "NewToolTip"}));
  EXPECT_EQ(std::get<3>(host_.tooltip(item)), "CO2: 640ppm");

  // The image handed over again is no change either.
  const auto image = solid_image(9, 8, 7);
  icon.set_image(image);
  icon.set_image(image);
  icon.set_tooltip("CO2: 655ppm");
  ASSERT_TRUE(eventually([&] { return signals.count("NewToolTip") == 3; }));
  EXPECT_EQ(signals.members(),
            (std::vector<std::string>{"NewToolTip", "NewToolTip", "NewIcon", "NewToolTip"}));

  // A label that really changed is announced, and hosts read the new text.
  co2 = 655;
  icon.rebuild_menu();
  ASSERT_TRUE(eventually([&] { return signals.count("LayoutUpdated") == 1; }));
  EXPECT_EQ(signals.members().back(), "LayoutUpdated");
  EXPECT_EQ(host_.layout(item).root.children[0].label(), "CO2: 655ppm");
  EXPECT_EQ(tray.failure(), "");
}

// Rooms' items: each on a connection of its own. Watchers have no
// unregister, so the program's item, on a connection of its own too, leaves
// the tray by closing it once the rooms are listed, and comes back on a
// fresh one, showing what it was last handed, when the last room goes; an
// item leaves the watcher as soon as its room icon is freed, the others stay.
TEST_F(TrayBackend, RoomsStandInForTheProgramsItemWhichComesBackWithTheLastRoom) {
  TestWatcher watcher(bus_.address());
  RunningIcon tray(
      bus_.address(),
      [] {
        std::vector<MenuItem> items(1);
        items[0].label = "Quit";
        return items;
      },
      nullptr, {}, {}, true);
  tray.icon().set_visible(true);
  ASSERT_TRUE(eventually([&] { return watcher.items().size() == 1; }));
  const std::string program_item = watcher.items()[0];
  EXPECT_NE(program_item, tray.unique_name());
  SignalLog statuses(bus_.address(),
                     "type='signal',sender='" + program_item + "',member='NewStatus'");

  auto room_menu = [] {
    std::vector<MenuItem> items(2);
    items[0].label = "Bedroom | CO2: 900ppm";
    items[0].icon = solid_image(0, 200, 0);
    items[1].label = "Quit";
    return items;
  };
  auto bedroom = tray.icon().add_room_icon({"K1", "tolvek-tray-K1", "Tolvek Tray: Bedroom"},
                                           solid_image(1, 1, 1), room_menu);
  auto office = tray.icon().add_room_icon({"K2", "tolvek-tray-K2", "Tolvek Tray: Office"},
                                          solid_image(2, 2, 2), room_menu);
  auto kitchen = tray.icon().add_room_icon({"K3", "tolvek-tray-K3", "Tolvek Tray: Kitchen"},
                                           solid_image(3, 3, 3), room_menu);
  ASSERT_TRUE(bedroom && office && kitchen);
  // Three rooms, three items: the program's is gone with its connection.
  auto program_gone = [&] {
    const auto items = watcher.items();
    return items.size() == 3 && std::find(items.begin(), items.end(), program_item) == items.end();
  };
  ASSERT_TRUE(eventually(program_gone)) << watcher.items().size();
  EXPECT_THROW(host_.text_property(program_item, "Status"), sdbus::Error);
  // Gone without a word: no NewStatus just before its connection ended.
  EXPECT_EQ(statuses.members(), std::vector<std::string>{});
  const auto items = watcher.items();
  EXPECT_EQ(host_.text_property(items[0], "Id"), "tolvek-tray-K1");
  EXPECT_EQ(host_.text_property(items[2], "Title"), "Tolvek Tray: Kitchen");
  EXPECT_EQ(host_.icon_pixmaps(items[1]), pixmaps_of(solid_image(2, 2, 2)));
  EXPECT_EQ(host_.text_property(items[1], "Status"), "Active");

  // A readings line's icon as a small PNG; nothing beside the others.
  const Layout layout = host_.layout(items[0]);
  const auto png =
      layout.root.children.at(0).props.at("icon-data").get<std::vector<std::uint8_t>>();
  const platform::RgbaPicture picture = platform::decode_png(png);
  EXPECT_EQ(picture.width, 16);
  EXPECT_EQ(std::vector<std::uint8_t>(picture.pixels.begin(), picture.pixels.begin() + 4),
            (std::vector<std::uint8_t>{0, 200, 0, 255}));
  EXPECT_FALSE(layout.root.children.at(1).has("icon-data"));

  // Each room's own image and tooltip; the program's icon is still handed
  // its own, for when it comes back.
  office->set_tooltip("Office | CO2: 1500ppm");
  tray.icon().set_tooltip("CO2: 700ppm");
  tray.icon().set_image(solid_image(7, 7, 7));
  ASSERT_TRUE(eventually([&] { return host_.tooltip_body(items[1]) == "Office | CO2: 1500ppm"; }));
  EXPECT_EQ(host_.tooltip_body(items[0]), "");

  // A room that goes leaves at once, silently; the others stay, and the
  // program's item stays away.
  SignalLog room_statuses(bus_.address(),
                          "type='signal',sender='" + items[0] + "',member='NewStatus'");
  bedroom.reset();
  ASSERT_TRUE(eventually([&] { return watcher.items().size() == 2; }));
  EXPECT_EQ(watcher.items(), (std::vector<std::string>{items[1], items[2]}));
  EXPECT_EQ(room_statuses.members(), std::vector<std::string>{});
  office.reset();
  kitchen.reset();
  // The last room's going brings the program's item back, as it was left.
  auto program_back = [&] {
    const auto listed = watcher.items();
    return listed.size() == 1 && std::find(items.begin(), items.end(), listed[0]) == items.end();
  };
  ASSERT_TRUE(eventually(program_back)) << watcher.items().size();
  const std::string back = watcher.items()[0];
  EXPECT_NE(back, program_item);
  EXPECT_EQ(host_.text_property(back, "Id"), "Test Tray");
  EXPECT_EQ(host_.text_property(back, "Status"), "Active");
  EXPECT_EQ(host_.tooltip_body(back), "CO2: 700ppm");
  EXPECT_EQ(host_.icon_pixmaps(back), pixmaps_of(solid_image(7, 7, 7)));
  EXPECT_EQ(labels(host_.layout(back).root), std::vector<std::string>{"Quit"});
  EXPECT_EQ(tray.failure(), "");
}

// Where the item cannot have a connection of its own, it stays on the
// loop's and stands back (Passive) while a room is shown.
TEST_F(TrayBackend, AnItemOnTheLoopsConnectionStandsBackWhileRoomsAreShown) {
  // Rooms' connections go to the session bus named by the environment.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  TestWatcher watcher(bus_.address());
  RunningIcon tray(bus_.address(), {});
  const std::string program_item = tray.unique_name();
  tray.icon().set_visible(true);
  ASSERT_TRUE(eventually([&] { return watcher.items().size() == 1; }));
  auto bedroom = tray.icon().add_room_icon({"K1", "tolvek-tray-K1", "Tolvek Tray: Bedroom"},
                                           solid_image(1, 1, 1), {});
  ASSERT_TRUE(eventually([&] { return watcher.items().size() == 2; }));
  EXPECT_TRUE(eventually([&] { return host_.text_property(program_item, "Status") == "Passive"; }));
  bedroom.reset();
  ASSERT_TRUE(eventually([&] { return watcher.items().size() == 1; }));
  EXPECT_TRUE(eventually([&] { return host_.text_property(program_item, "Status") == "Active"; }));
  EXPECT_EQ(watcher.items(), std::vector<std::string>{program_item});
  EXPECT_EQ(tray.failure(), "");
}

// A menu item's icon that changes under the same label is a change hosts
// are told of.
TEST_F(TrayBackend, AMenuItemsNewIconIsAnnounced) {
  std::atomic<int> band{0};
  const platform::ImagePtr images[] = {solid_image(0, 200, 0), solid_image(250, 0, 0)};
  RunningIcon tray(bus_.address(), [&] {
    std::vector<MenuItem> items(1);
    items[0].label = "Bedroom | CO2: 900ppm";
    items[0].icon = images[band];
    return items;
  });
  const std::string item = tray.unique_name();
  SignalLog signals(bus_.address(), "type='signal',sender='" + item + "',member='LayoutUpdated'");
  auto icon_data = [&] {
    return host_.layout(item)
        .root.children.at(0)
        .props.at("icon-data")
        .get<std::vector<std::uint8_t>>();
  };
  const auto green = icon_data();
  band = 1;
  tray.icon().rebuild_menu();
  ASSERT_TRUE(eventually([&] { return signals.count("LayoutUpdated") == 1; }));
  EXPECT_NE(icon_data(), green);
}

// The label beside the icon: empty (so hosts show nothing) until set, and
// announced with its guide only when its text changes.
TEST_F(TrayBackend, LabelIsAnnouncedOncePerChange) {
  RunningIcon tray(bus_.address(), {});
  const std::string item = tray.unique_name();
  SignalLog signals(bus_.address(), "type='signal',sender='" + item + "'");
  Icon& icon = tray.icon();
  EXPECT_EQ(host_.text_property(item, "XAyatanaLabel"), "");
  EXPECT_EQ(host_.text_property(item, "XAyatanaLabelGuide"), "");

  icon.set_label("1500 ppm", "8888 ppm");
  icon.set_label("1500 ppm", "8888 ppm");
  icon.set_label("1510 ppm \u2197", "8888 ppm \u2197");
  icon.set_label("", "8888 ppm \u2197");
  icon.set_tooltip("after");  // everything before it has arrived once this has
  ASSERT_TRUE(eventually([&] { return signals.count("NewToolTip") == 1; }));
  EXPECT_EQ(signals.members(), (std::vector<std::string>{"XAyatanaNewLabel", "XAyatanaNewLabel",
                                                         "XAyatanaNewLabel", "NewToolTip"}));
  EXPECT_EQ(host_.text_property(item, "XAyatanaLabel"), "");
  EXPECT_EQ(host_.text_property(item, "XAyatanaLabelGuide"), "8888 ppm \u2197");

  icon.set_label("1500 ppm", "8888 ppm");
  ASSERT_TRUE(eventually([&] { return signals.count("XAyatanaNewLabel") == 4; }));
  EXPECT_EQ(host_.text_property(item, "XAyatanaLabel"), "1500 ppm");
  EXPECT_EQ(host_.text_property(item, "XAyatanaLabelGuide"), "8888 ppm");
  EXPECT_EQ(tray.failure(), "");
}

// The item tells whoever may look for another tray that the watcher is
// missing: when it finds none to register with, and when one it was
// registered with goes.
TEST_F(TrayBackend, WaitsForAWatcherThatAppearsLaterAndSaysWhenItIsGone) {
  std::atomic<int> gone{0};
  RunningIcon tray(bus_.address(), {}, nullptr, {}, [&] { ++gone; });
  tray.icon().set_visible(true);
  // Still alive and answering without a watcher.
  ASSERT_TRUE(
      eventually([&] { return host_.text_property(tray.unique_name(), "Status") == "Active"; }));
  ASSERT_TRUE(eventually([&] { return gone > 0; }));
  auto watcher = std::make_unique<TestWatcher>(bus_.address());
  ASSERT_TRUE(eventually([&] { return watcher->items().size() == 1; }));
  const int before = gone;
  watcher.reset();
  EXPECT_TRUE(eventually([&] { return gone > before; }));
}

TEST_F(TrayBackend, NotificationsAreShownWithdrawnAndForgottenWhenClosed) {
  TestNotificationServer server(bus_.address());
  RunningIcon tray(bus_.address(), {});
  Icon& icon = tray.icon();

  icon.show_notification("message\nline two", "Title");
  ASSERT_TRUE(eventually([&] { return server.received().size() == 1; }));
  const Notification first = server.received()[0];
  EXPECT_EQ(first.sender, tray.unique_name());
  EXPECT_EQ(first.app_name, "Test Tray");
  EXPECT_EQ(first.summary, "Title");
  EXPECT_EQ(first.body, "message\nline two");
  EXPECT_EQ(first.replaces_id, 0u);
  EXPECT_EQ(first.expire_timeout, -1);
  // The desktop knows the program by its installed entry.
  EXPECT_EQ(first.desktop_entry, "tolvek-tray");
  ASSERT_TRUE(first.has_image);
  EXPECT_EQ(first.image_width, 64);
  EXPECT_EQ(first.image_height, 64);
  EXPECT_EQ(first.image_channels, 4);
  EXPECT_EQ(first.image_bytes, 64u * 64u * 4u);

  icon.withdraw_notification();
  ASSERT_TRUE(eventually([&] { return server.closed() == std::vector<std::uint32_t>{first.id}; }));
  // Nothing left to withdraw.
  icon.withdraw_notification();

  // Closed by the user: a later withdraw leaves it alone.
  icon.show_notification("again", "Title");
  ASSERT_TRUE(eventually([&] { return server.received().size() == 2; }));
  const std::uint32_t second = server.received()[1].id;
  server.emit_closed(second);
  icon.set_tooltip("sync");  // any round trip through the event thread
  ASSERT_TRUE(eventually([&] { return std::get<3>(host_.tooltip(tray.unique_name())) == "sync"; }));
  icon.withdraw_notification();
  icon.show_notification("third", "Title");
  ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
  EXPECT_EQ(server.closed(), std::vector<std::uint32_t>{first.id});
  EXPECT_EQ(tray.failure(), "");
}

// A server that reads bodies as markup gets them escaped, so a room's name
// shows as typed; one that reads plain text gets them as they are. The
// title is plain text for every server.
TEST_F(TrayBackend, NotificationBodiesAreEscapedWhereTheServerReadsMarkup) {
  const std::string title = "High <i>level</i>";
  const std::string body = "CO2 in <b>Kid's</b> room & \"hall\": 1500ppm";
  const struct {
    const char* name;
    std::vector<std::string> capabilities;
    std::string shown;
  } cases[] = {
      {"markup",
       {"actions", "body", "body-markup"},
       "CO2 in &lt;b&gt;Kid&apos;s&lt;/b&gt; room &amp; &quot;hall&quot;: 1500ppm"},
      {"plain", {"actions", "body"}, body},
      {"nothing said", {}, body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestNotificationServer server(bus_.address(), true, c.capabilities);
    RunningIcon tray(bus_.address(), {});
    Icon& icon = tray.icon();
    // An alert, one with a button, a notice: each way a notification goes.
    icon.show_notification(body, title);
    ASSERT_TRUE(eventually([&] { return server.received().size() == 1; }));
    icon.show_notification_with_action(body, title, {"mute", "Mute", [](Icon&) {}});
    ASSERT_TRUE(eventually([&] { return server.received().size() == 2; }));
    icon.show_notice("settings", body, title);
    ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
    for (const auto& n : server.received()) {
      EXPECT_EQ(n.summary, title);
      EXPECT_EQ(n.body, c.shown);
    }
    EXPECT_EQ(tray.failure(), "");
  }
}

TEST_F(TrayBackend, EachNoticeKeepsItsOwnNotificationBesideTheAlert) {
  TestNotificationServer server(bus_.address());
  RunningIcon tray(bus_.address(), {});
  Icon& icon = tray.icon();
  // What the server shows now, as "title|body".
  auto on_screen = [&] {
    std::map<std::uint32_t, std::string> shown;
    for (const auto& n : server.received()) shown[n.id] = n.summary + "|" + n.body;
    for (const auto id : server.closed()) shown.erase(id);
    std::multiset<std::string> texts;
    for (const auto& entry : shown) texts.insert(entry.second);
    return texts;
  };
  using Texts = std::multiset<std::string>;

  icon.show_notification("1500 ppm", "High");
  icon.show_notice("no-scanner", "put it on the PATH", "No scanner");
  icon.show_notice("settings", "line 4", "Settings");
  ASSERT_TRUE(eventually([&] {
    return on_screen() ==
           Texts{"High|1500 ppm", "No scanner|put it on the PATH", "Settings|line 4"};
  }));
  // A notice shown again replaces its own notification only.
  icon.show_notice("settings", "line 5", "Settings");
  ASSERT_TRUE(eventually([&] {
    return on_screen() ==
           Texts{"High|1500 ppm", "No scanner|put it on the PATH", "Settings|line 5"};
  }));
  // Each withdrawal takes its own: never the alert, never another notice.
  icon.withdraw_notice("no-scanner");
  ASSERT_TRUE(eventually([&] { return on_screen() == Texts{"High|1500 ppm", "Settings|line 5"}; }));
  icon.withdraw_notification();
  ASSERT_TRUE(eventually([&] { return on_screen() == Texts{"Settings|line 5"}; }));
  // A new alert replaces none of them.
  icon.show_notification("2100 ppm", "Critical");
  ASSERT_TRUE(eventually([&] {
    return on_screen() == Texts{"Critical|2100 ppm", "Settings|line 5"};
  }));
  EXPECT_EQ(server.received().back().replaces_id, 0u);
  icon.withdraw_notice("settings");
  ASSERT_TRUE(eventually([&] { return on_screen() == Texts{"Critical|2100 ppm"}; }));
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, ANoticeRaisedBeforeAnyServerRunsIsShownOnceOneStarts) {
  RunningIcon tray(bus_.address(), {});
  const std::string item = tray.unique_name();
  Icon& icon = tray.icon();
  icon.show_notice("no-scanner", "put it on the PATH", "No scanner");
  icon.show_notice("withdrawn", "never shown", "Gone");
  icon.withdraw_notice("withdrawn");
  icon.show_notification("1500 ppm", "High level of CO2 detected");
  // The event thread has tried them all and found no server.
  icon.set_tooltip("tried");
  ASSERT_TRUE(eventually([&] { return std::get<3>(host_.tooltip(item)) == "tried"; }));

  std::optional<TestNotificationServer> server(std::in_place, bus_.address());
  ASSERT_TRUE(eventually([&] { return server->received().size() == 1; }));
  EXPECT_EQ(server->received()[0].summary, "No scanner");
  // Once shown it is not sent again, to this server or the next; an alert
  // that found no server is simply skipped.
  server.reset();
  server.emplace(bus_.address());
  icon.show_notice("later", "after the restart", "Later");
  ASSERT_TRUE(eventually([&] { return !server->received().empty(); }));
  icon.set_tooltip("sync");
  ASSERT_TRUE(eventually([&] { return std::get<3>(host_.tooltip(item)) == "sync"; }));
  ASSERT_EQ(server->received().size(), 1u);
  EXPECT_EQ(server->received()[0].summary, "Later");
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, AButtonPressedOnTheServerRunsItsActionOnceAndOnlyForItsNotification) {
  TestNotificationServer server(bus_.address());
  RunningIcon tray(bus_.address(), {});
  Icon& icon = tray.icon();
  std::atomic<int> pressed{0};
  auto button = [&] {
    return platform::NotificationAction{"mute", "Mute for 1 hour", [&](Icon&) { ++pressed; }};
  };

  icon.show_notification_with_action("message", "Title", button());
  ASSERT_TRUE(eventually([&] { return server.received().size() == 1; }));
  const Notification first = server.received()[0];
  EXPECT_EQ(first.actions, (std::vector<std::string>{"mute", "Mute for 1 hour"}));
  // Another key, or our key for another notification, does nothing.
  server.emit_action(first.id, "other");
  server.emit_action(first.id + 100, "mute");
  server.emit_action(first.id, "mute");
  ASSERT_TRUE(eventually([&] { return pressed == 1; }));
  server.emit_action(first.id, "mute");

  // Replaced by a notification without a button: the old button is dead.
  icon.show_notification_with_action("again", "Title", button());
  ASSERT_TRUE(eventually([&] { return server.received().size() == 2; }));
  const std::uint32_t second = server.received()[1].id;
  icon.show_notification("plain", "Title");
  ASSERT_TRUE(eventually([&] { return server.received().size() == 3; }));
  EXPECT_TRUE(server.received()[2].actions.empty());
  server.emit_action(second, "mute");
  icon.set_tooltip("sync");  // any round trip through the event thread
  ASSERT_TRUE(eventually([&] { return std::get<3>(host_.tooltip(tray.unique_name())) == "sync"; }));
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, AMissingOrHungNotificationServerNeverStallsTheEventThread) {
  RunningIcon tray(bus_.address(), {});
  const std::string item = tray.unique_name();
  tray.icon().show_notification("nobody listens", "Title");
  tray.icon().set_tooltip("after the missing server");
  ASSERT_TRUE(
      eventually([&] { return std::get<3>(host_.tooltip(item)) == "after the missing server"; }));

  TestNotificationServer hung(bus_.address(), /*answer=*/false);
  tray.icon().show_notification("nobody answers", "Title");
  ASSERT_TRUE(eventually([&] { return hung.received().size() == 1; }));
  tray.icon().withdraw_notification();
  tray.icon().set_tooltip("after the hung server");
  ASSERT_TRUE(
      eventually([&] { return std::get<3>(host_.tooltip(item)) == "after the hung server"; }));
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, RunStartsTheSetupRoutineAndReturnsAfterStop) {
  std::atomic<bool> setup_returned{false};
  std::atomic<bool> setup_on_own_thread{false};
  RunningIcon tray(bus_.address(), {}, [&](Icon& icon) {
    setup_on_own_thread = true;
    icon.set_visible(true);
    // Nonsense durations return at once.
    icon.sleep(-1);
    icon.sleep(std::nan(""));
    // Sleeps far longer than the test; hiding the icon ends it early.
    icon.sleep(1e30);
    setup_returned = true;
  });
  ASSERT_TRUE(eventually([&] { return tray.icon().visible(); }));
  EXPECT_FALSE(setup_returned);
  tray.icon().set_visible(false);
  ASSERT_TRUE(eventually([&] { return setup_returned.load(); }));
  EXPECT_TRUE(setup_on_own_thread);
  tray.finish();  // stop() from another thread ends run(), which joined the setup routine
  EXPECT_EQ(tray.failure(), "");
}

TEST_F(TrayBackend, RunReportsAFailingSetupRoutine) {
  RunningIcon tray(bus_.address(), {}, [](Icon&) { throw std::runtime_error("no images"); });
  tray.finish();
  EXPECT_EQ(tray.failure(), "no images");
}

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
    monitor_.previous_color() = "green";
    reset_band_image(monitor_.room_table);
    state.store("AA");
  }
  void TearDown() override {
    settings.store(Settings{});
    dict_devices.store(DeviceTable{});
    state.store("");
    monitor_.previous_color() = "green";
    reset_band_image(monitor_.room_table);
  }

  PrivateBus bus_;
  TrayHost host_{bus_.address()};
  MonitorState monitor_;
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
    apply_indication(monitor_, tray.icon(), images_);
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
  apply_indication(monitor_, tray.icon(), images_);
  ASSERT_TRUE(eventually([&] { return signals.count("NewIcon") == 3; }));
  EXPECT_EQ(host_.icon_pixmaps(item), number_pixmaps("--", "grey"));
  EXPECT_EQ(tray.failure(), "");
}

}  // namespace
}  // namespace tolvek::testing
