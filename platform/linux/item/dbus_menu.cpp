/*
 * Serves a MenuModel to tray hosts over D-Bus. Hosts fetch layouts and properties, and each answer
 * is made from the model's current nodes; builder runs update the model, and signals go out only
 * for what changed. A submenu that is built as it opens is built either when the host announces it
 * or when a layout containing its items is fetched, and just_opened_ links the two so that it is
 * not built twice. Clicks are queued, and the menu is rebuilt after the action has run.
 */
#include "platform/linux/item/dbus_menu.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include <algorithm>
#include <exception>
#include <map>
#include <tuple>
#include <vector>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

using Properties = std::map<std::string, sdbus::Variant>;
using Layout = sdbus::Struct<std::int32_t, Properties, std::vector<sdbus::Variant>>;
using Event = sdbus::Struct<std::int32_t, std::string, sdbus::Variant, std::uint32_t>;

// Becomes the error reply of the method call being served. As it never returns, callers may use
// the node after their check.
[[noreturn]] void unknown_id(std::int32_t id) {
  throw sdbus::Error(kInvalidArgs, "unknown menu item id " + std::to_string(id));
}

// The size menus draw item icons at.
constexpr int kMenuIconSize = 16;

using IconPng = std::function<const std::vector<std::uint8_t>&(const ImagePtr&)>;

Properties all_properties(const MenuNode& node, const IconPng& icon_png) {
  Properties props;
  // The root has no item to show, so it only says that it has children.
  if (node.id == MenuModel::kRootId) {
    props["children-display"] = sdbus::Variant(std::string("submenu"));
    return props;
  }
  const MenuItem& item = node.item;
  props["type"] = sdbus::Variant(std::string("standard"));
  props["label"] = sdbus::Variant(escape_mnemonics(item.label));
  props["enabled"] = sdbus::Variant(item.enabled);
  props["visible"] = sdbus::Variant(true);
  if (item.radio || item.checked) {
    props["toggle-type"] = sdbus::Variant(std::string(item.radio ? "radio" : "checkmark"));
    // The item decides whether there is a mark and of which kind, but its state comes from the
    // node. An item that is both radio and checked is sent as "radio".
    props["toggle-state"] = sdbus::Variant(std::int32_t{node.checked ? 1 : 0});
  }
  if (node.has_submenu) props["children-display"] = sdbus::Variant(std::string("submenu"));
  if (item.icon) {
    const auto& png = icon_png(item.icon);
    // An icon that could not be encoded is left out rather than sent as empty data.
    if (!png.empty()) props["icon-data"] = sdbus::Variant(png);
  }
  return props;
}

Properties filtered_properties(const MenuNode& node, const std::vector<std::string>& names,
                               const IconPng& icon_png) {
  Properties props = all_properties(node, icon_png);
  // An empty list of names asks for everything. Otherwise the full set is built first and then
  // trimmed, so the icon is encoded even when it was not asked for.
  if (names.empty()) return props;
  std::erase_if(props, [&](const auto& entry) {
    return std::find(names.begin(), names.end(), entry.first) == names.end();
  });
  return props;
}

}  // namespace

DbusMenu::DbusMenu(sdbus::IConnection& connection, MenuBuilder builder, Icon& icon,
                   std::function<void(std::function<void()>)> run_later)
    : builder_(std::move(builder)),
      icon_(icon),
      run_later_(std::move(run_later)),
      object_(sdbus::createObject(connection, kPath)) {
  // The return type must be spelled out: without it the lambda would return a copy, and the
  // reference handed on would point to a destroyed temporary.
  icon_png_of_ = [this](const ImagePtr& image) -> const std::vector<std::uint8_t>& {
    return icon_png(image);
  };
  // The model is filled before the object is registered, so the first GetLayout already has a menu
  // to send.
  model_.rebuild(builder_);
  register_interface();
}

DbusMenu::~DbusMenu() = default;

const std::vector<std::uint8_t>& DbusMenu::icon_png(const ImagePtr& image) {
  // The key is the shared pointer itself, so a cached image stays alive and its address can't be
  // reused by another. The reference returned lasts until a later call clears the cache;
  // all_properties() copies the bytes at once.
  auto it = icon_pngs_.find(image);
  if (it != icon_pngs_.end()) return it->second;
  // Menus show a few images over and over (one per band); a menu that
  // brings ever new ones must not make the cache grow without end.
  if (icon_pngs_.size() >= 16) icon_pngs_.clear();
  std::vector<std::uint8_t> png;
  try {
    png = encode_png(to_rgba(pixmap_for(*image, kMenuIconSize)));
  } catch (const std::exception&) {
    // The item shows without its icon.
  }
  // A failed encoding is kept as an empty entry, so it is not tried again for each request.
  return icon_pngs_.emplace(image, std::move(png)).first->second;
}

bool DbusMenu::rebuild() {
  // Hosts answer LayoutUpdated by fetching the whole layout, so an unchanged
  // menu is never announced.
  just_opened_ = -1;
  if (!model_.rebuild(builder_)) return false;
  announce_layout();
  return true;
}

void DbusMenu::refresh_labels() {
  just_opened_ = -1;
  // The model reports either a rebuild or the ids whose labels changed. An empty list of ids sends
  // nothing.
  const auto change = model_.refresh(builder_);
  if (change.rebuilt) {
    announce_layout();
    return;
  }
  announce_labels(change.relabelled);
}

bool DbusMenu::open_submenu(std::int32_t id) {
  const auto node = model_.find(id);
  // For an unknown id or an ordinary item nothing is built, and the host hears that no update is
  // needed.
  if (!node || !node->item.submenu_when_opened) return false;
  const auto change = model_.open_submenu(id);
  if (!change.rebuilt && change.relabelled.empty()) return false;
  // The host reads the submenu next; that layout needs no second build.
  just_opened_ = id;
  if (change.rebuilt) {
    // The signal names this submenu as the parent, so a host need not fetch the rest of the menu
    // again.
    object_->emitSignal("LayoutUpdated")
        .onInterface(kInterface)
        .withArguments(model_.revision(), id);
  } else {
    announce_labels(change.relabelled);
  }
  return true;
}

void DbusMenu::open_for_layout(std::int32_t id, std::int32_t depth) {
  // The depth falls by one per level, and a negative one means no limit. With depth 1 from the
  // root, the root's items are sent but not those of its submenus, so the submenus are not built.
  if (depth == 0) return;
  auto node = model_.find(id);
  if (!node) return;
  if (node->item.submenu_when_opened) {
    if (id == just_opened_) {
      // The mark counts for one layout only; the next one that shows this submenu builds it again.
      just_opened_ = -1;
    } else {
      // What changed goes out in this layout.
      model_.open_submenu(id);
      // Opening may have replaced the node, so its children are read from a fresh lookup.
      node = model_.find(id);
    }
  }
  // The held pointer keeps this node alive while the deeper calls change the model.
  for (const std::int32_t child : node->children) {
    open_for_layout(child, depth < 0 ? depth : depth - 1);
  }
}

void DbusMenu::announce_labels(const std::vector<std::int32_t>& ids) {
  if (ids.empty()) return;
  std::vector<sdbus::Struct<std::int32_t, Properties>> updated;
  for (std::int32_t id : ids) {
    // An id that is no longer in the model is skipped.
    if (auto node = model_.find(id)) {
      updated.emplace_back(
          id, Properties{{"label", sdbus::Variant(escape_mnemonics(node->item.label))}});
    }
  }
  // The second argument lists removed properties; it is empty because a new label takes none away.
  object_->emitSignal("ItemsPropertiesUpdated")
      .onInterface(kInterface)
      .withArguments(updated, std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>>{});
}

void DbusMenu::announce_layout() {
  object_->emitSignal("LayoutUpdated")
      .onInterface(kInterface)
      .withArguments(model_.revision(), MenuModel::kRootId);
}

bool DbusMenu::handle_event(std::int32_t id, const std::string& event_id) {
  auto node = model_.find(id);
  if (!node) return false;
  // The result only says whether the id is known. Other events, and clicks on disabled items or
  // items without an action, count as handled and do nothing.
  if (event_id == "clicked" && node->item.enabled && node->item.action) activate(std::move(node));
  return true;
}

void DbusMenu::activate(std::shared_ptr<const MenuNode> node) {
  // The queued work shares ownership of the node, so a rebuild before it runs can't destroy the
  // action or the item. It also holds this object's address, so it must run while the menu lives.
  run_later_([this, node = std::move(node)] {
    try {
      node->item.action(icon_, node->item);
    } catch (...) {
      // A failing action (the favourite file not writable, say) changes
      // nothing the menu can show; the event thread must carry on.
    }
    // Show the effect of a choice (the radio mark) at once.
    rebuild();
  });
}

void DbusMenu::register_interface() {
  // A lambda can't call itself by name, so it is passed to itself as self. At depth 0 the children
  // stay empty, while the properties still say that there is a submenu.
  auto layout_of = [this](auto& self, const MenuNode& node, std::int32_t depth,
                          const std::vector<std::string>& names) -> Layout {
    std::vector<sdbus::Variant> children;
    if (depth != 0) {
      for (std::int32_t child_id : node.children) {
        if (auto child = model_.find(child_id)) {
          children.emplace_back(self(self, *child, depth < 0 ? depth : depth - 1, names));
        }
      }
    }
    return Layout{node.id, filtered_properties(node, names, icon_png_of_), std::move(children)};
  };

  object_->registerMethod("GetLayout")
      .onInterface(kInterface)
      .withInputParamNames("parentId", "recursionDepth", "propertyNames")
      .withOutputParamNames("revision", "layout")
      .implementedAs([this, layout_of](const std::int32_t& parent, const std::int32_t& depth,
                                       const std::vector<std::string>& names) {
        if (!model_.find(parent)) unknown_id(parent);
        // Submenus are built before the revision is read, so that the number sent belongs to the
        // layout sent with it. The check above comes first, so an unknown parent changes nothing.
        open_for_layout(parent, depth);
        auto node = model_.find(parent);
        return std::tuple<std::uint32_t, Layout>(model_.revision(),
                                                 layout_of(layout_of, *node, depth, names));
      });

  object_->registerMethod("GetGroupProperties")
      .onInterface(kInterface)
      .withInputParamNames("ids", "propertyNames")
      .withOutputParamNames("properties")
      .implementedAs(
          [this](const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) {
            // Ids from an older layout are skipped, as hosts expect.
            std::vector<sdbus::Struct<std::int32_t, Properties>> result;
            for (std::int32_t id : ids) {
              if (auto node = model_.find(id))
                result.emplace_back(id, filtered_properties(*node, names, icon_png_of_));
            }
            return result;
          });

  object_->registerMethod("GetProperty")
      .onInterface(kInterface)
      .withInputParamNames("id", "name")
      .withOutputParamNames("value")
      .implementedAs([this](const std::int32_t& id, const std::string& name) {
        auto node = model_.find(id);
        if (!node) unknown_id(id);
        Properties props = all_properties(*node, icon_png_of_);
        auto it = props.find(name);
        // A property the item does not have is an error, not a default: asking for "toggle-state"
        // on an item without a mark ends here.
        if (it == props.end()) throw sdbus::Error(kInvalidArgs, "no property " + name);
        return it->second;
      });

  object_->registerMethod("Event")
      .onInterface(kInterface)
      .withInputParamNames("id", "eventId", "data", "timestamp")
      .implementedAs([this](const std::int32_t& id, const std::string& event_id,
                            const sdbus::Variant&, const std::uint32_t&) {
        if (!handle_event(id, event_id)) unknown_id(id);
      });

  object_->registerMethod("EventGroup")
      .onInterface(kInterface)
      .withInputParamNames("events")
      .withOutputParamNames("idErrors")
      .implementedAs([this](const std::vector<Event>& events) {
        std::vector<std::int32_t> errors;
        for (const auto& event : events) {
          if (!handle_event(event.get<0>(), event.get<1>())) errors.push_back(event.get<0>());
        }
        // With one unknown id among two events the call succeeds and returns that id; if both are
        // unknown it fails. An empty group returns an empty list.
        if (!events.empty() && errors.size() == events.size()) {
          throw sdbus::Error(kInvalidArgs, "no menu item of the group is known");
        }
        return errors;
      });

  object_->registerMethod("AboutToShow")
      .onInterface(kInterface)
      .withInputParamNames("id")
      .withOutputParamNames("needUpdate")
      .implementedAs([this](const std::int32_t& id) {
        if (!model_.find(id)) unknown_id(id);
        // The root runs the builders for the whole menu, while another id builds at most its own
        // submenu.
        return id == MenuModel::kRootId ? rebuild() : open_submenu(id);
      });

  object_->registerMethod("AboutToShowGroup")
      .onInterface(kInterface)
      .withInputParamNames("ids")
      .withOutputParamNames("updatesNeeded", "idErrors")
      .implementedAs([this](const std::vector<std::int32_t>& ids) {
        std::vector<std::int32_t> updates, errors;
        for (std::int32_t id : ids) {
          // Unknown ids are collected before the rebuild below, so they are judged by the menu the
          // host knew when it called.
          if (!model_.find(id)) errors.push_back(id);
        }
        // The root goes before the submenus wherever it stands in the list, because rebuild()
        // clears just_opened_ and would lose the mark they set.
        if (std::find(ids.begin(), ids.end(), MenuModel::kRootId) != ids.end() && rebuild()) {
          updates.push_back(MenuModel::kRootId);
        }
        for (std::int32_t id : ids) {
          // Only the last submenu that changed stays marked, so the others are built once more
          // when their layout is fetched. Unknown ids give false here and appear only among the
          // errors.
          if (id != MenuModel::kRootId && open_submenu(id)) updates.push_back(id);
        }
        return std::tuple<std::vector<std::int32_t>, std::vector<std::int32_t>>(updates, errors);
      });

  object_->registerSignal("ItemsPropertiesUpdated")
      .onInterface(kInterface)
      .withParameters<std::vector<sdbus::Struct<std::int32_t, Properties>>,
                      std::vector<sdbus::Struct<std::int32_t, std::vector<std::string>>>>(
          "updatedProps", "removedProps");
  object_->registerSignal("LayoutUpdated")
      .onInterface(kInterface)
      .withParameters<std::uint32_t, std::int32_t>("revision", "parent");
  object_->registerSignal("ItemActivationRequested")
      .onInterface(kInterface)
      .withParameters<std::int32_t, std::uint32_t>("id", "timestamp");

  object_->registerProperty("Version").onInterface(kInterface).withGetter([] {
    return std::uint32_t{3};
  });
  object_->registerProperty("TextDirection").onInterface(kInterface).withGetter([] {
    return std::string("ltr");
  });
  object_->registerProperty("Status").onInterface(kInterface).withGetter([] {
    return std::string("normal");
  });
  object_->registerProperty("IconThemePath").onInterface(kInterface).withGetter([] {
    return std::vector<std::string>{};
  });

  // Puts the object on the bus with what was registered above, so it must stay the last step.
  object_->finishRegistration();
}

}  // namespace tolvek::platform
