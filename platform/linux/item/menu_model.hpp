#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/tray.hpp"

namespace tolvek::platform {

// One built menu item under the id the menu protocol knows it by.
struct MenuNode {
  std::int32_t id = 0;
  MenuItem item;         // the program's item; empty for the root
  bool checked = false;  // the check test's answer when the menu was built
  bool has_submenu = false;
  // Of a submenu built as it opens: empty until then.
  std::vector<std::int32_t> children;
  int depth = 0;  // 0 for the main menu's items
};

// The menu as last built, apart from its D-Bus export. Every build hands out
// fresh ids, so a host holding an id from an older layout can never hit a
// different item.
class MenuModel {
 public:
  static constexpr std::int32_t kRootId = 0;

  MenuModel();

  // Calls `builder` and every submenu builder (but those built as they
  // open) and replaces the whole menu
  // with fresh ids and a new revision, but only when anything a host shows
  // (texts, icons, enabled and check states, structure) differs; true if
  // replaced.
  // An unchanged menu keeps its ids, so hosts have nothing to re-read. A
  // failing submenu builder leaves that submenu empty; a failing main builder
  // keeps the previous menu and returns false.
  bool rebuild(const MenuBuilder& builder);

  struct Refresh {
    bool rebuilt = false;                  // as rebuild(): fresh ids, new revision
    std::vector<std::int32_t> relabelled;  // ids whose label changed in place
  };
  // As rebuild(), except that a menu which differs from the one shown in its
  // labels alone keeps its ids and revision and takes only the new labels
  // (with the items behind them), so hosts need to re-read just those.
  Refresh refresh(const MenuBuilder& builder);

  // Builds the submenu of `id` where it is built as it opens (nothing
  // otherwise). Where it has the same items in the same places as when last
  // built, it keeps their ids and takes only the new labels; otherwise its
  // items get fresh ids and the menu a new revision. A failing builder
  // leaves it empty.
  Refresh open_submenu(std::int32_t id);

  // Null for unknown ids.
  std::shared_ptr<const MenuNode> find(std::int32_t id) const;
  std::uint32_t revision() const { return revision_; }

 private:
  using NodeMap = std::unordered_map<std::int32_t, std::shared_ptr<const MenuNode>>;
  std::optional<NodeMap> build(const MenuBuilder& builder);
  std::vector<std::int32_t> add_items(std::vector<MenuItem> items, int depth, NodeMap& nodes);
  std::int32_t fresh_id();
  void forget(const std::vector<std::int32_t>& ids);
  void take_labels(const NodeMap& nodes,
                   const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
                   Refresh& result);

  NodeMap nodes_;
  std::int32_t next_id_ = 1;
  std::uint32_t revision_ = 0;
};

// dbusmenu reads "_" as a mnemonic marker; doubling it shows the text verbatim.
std::string escape_mnemonics(std::string_view label);

}  // namespace tolvek::platform
