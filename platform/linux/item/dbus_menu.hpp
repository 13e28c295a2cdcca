#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/item/menu_model.hpp"
#include "platform/tray.hpp"

namespace sdbus {
class IConnection;
class IObject;
}  // namespace sdbus

namespace tolvek::platform {

// The icon's menu as com.canonical.dbusmenu, built by the program's menu
// builder. Lives on the event thread.
class DbusMenu {
 public:
  static constexpr const char* kPath = "/MenuBar";

  // `run_later` queues work on the event thread: item actions run after the
  // host's Event call has had its reply.
  DbusMenu(sdbus::IConnection& connection, MenuBuilder builder, Icon& icon,
           std::function<void(std::function<void()>)> run_later);
  ~DbusMenu();

  // Calls the builders again and, when anything shown differs, tells hosts
  // the layout changed; true then. Also runs before a host opens the menu,
  // so it never shows stale readings.
  bool rebuild();
  // Calls the builders again: where only labels differ, hosts are sent the
  // new labels of those items (ItemsPropertiesUpdated) and keep the layout;
  // any other difference is a rebuild.
  void refresh_labels();

 private:
  void register_interface();
  void announce_layout();
  void announce_labels(const std::vector<std::int32_t>& ids);
  // Builds `id`'s submenu where it is built as it opens, and tells hosts
  // what changed; true if anything did.
  bool open_submenu(std::int32_t id);
  // Before a layout is sent: the submenus it shows the items of that are
  // built as they open are built now, unless AboutToShow just did, since
  // some hosts never call it.
  void open_for_layout(std::int32_t id, std::int32_t depth);
  bool handle_event(std::int32_t id, const std::string& event_id);
  void activate(std::shared_ptr<const MenuNode> node);
  // An item's icon as the PNG bytes of its "icon-data"; empty when it
  // cannot be drawn. Kept per image.
  const std::vector<std::uint8_t>& icon_png(const ImagePtr& image);

  MenuBuilder builder_;
  Icon& icon_;
  std::function<void(std::function<void()>)> run_later_;
  MenuModel model_;
  // The submenu AboutToShow last changed, until a layout of it is sent; -1:
  // none.
  std::int32_t just_opened_ = -1;
  std::map<ImagePtr, std::vector<std::uint8_t>> icon_pngs_;
  std::function<const std::vector<std::uint8_t>&(const ImagePtr&)> icon_png_of_;
  std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace tolvek::platform
