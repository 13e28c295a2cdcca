#include "platform/linux/item/menu_model.hpp"

#include <limits>
#include <utility>

namespace tolvek::platform {

namespace {

// Deeper nesting than this can only come from a builder that returns itself.
constexpr int kMaxDepth = 8;

}  // namespace

MenuModel::MenuModel() {
  nodes_.emplace(kRootId, std::make_shared<const MenuNode>());
}

std::int32_t MenuModel::fresh_id() {
  // At a few dozen ids per rebuild this wraps after decades of running; ids
  // restart above the root then.
  if (next_id_ == std::numeric_limits<std::int32_t>::max()) next_id_ = 1;
  return next_id_++;
}

std::vector<std::int32_t> MenuModel::add_items(std::vector<MenuItem> items, int depth,
                                               NodeMap& nodes) {
  std::vector<std::int32_t> ids;
  for (auto& item : items) {
    auto node = std::make_shared<MenuNode>();
    node->id = fresh_id();
    node->checked = item.checked && item.checked(item);
    node->depth = depth;
    if (item.submenu) {
      node->has_submenu = true;
      if (depth < kMaxDepth && !item.submenu_when_opened) {
        try {
          node->children = add_items(item.submenu(), depth + 1, nodes);
        } catch (...) {
          // The submenu shows empty rather than the whole menu going stale.
          node->children.clear();
        }
      }
    }
    node->item = std::move(item);
    ids.push_back(node->id);
    nodes.emplace(node->id, std::move(node));
  }
  return ids;
}

std::optional<MenuModel::NodeMap> MenuModel::build(const MenuBuilder& builder) {
  NodeMap nodes;
  auto root = std::make_shared<MenuNode>();
  root->has_submenu = true;
  try {
    root->children = add_items(builder ? builder() : std::vector<MenuItem>{}, 0, nodes);
  } catch (...) {
    return std::nullopt;
  }
  nodes.emplace(kRootId, std::move(root));
  return nodes;
}

namespace {

using NodeMap = std::unordered_map<std::int32_t, std::shared_ptr<const MenuNode>>;

using IdPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Whether hosts show the two menus alike: labels included, unless `pairs` is
// given, which then gets each id of `a` with the id in its place in `b`.
bool alike(const NodeMap& a_nodes, std::int32_t a_id, const NodeMap& b_nodes, std::int32_t b_id,
           IdPairs* pairs);

bool children_alike(const NodeMap& a_nodes, const std::vector<std::int32_t>& a,
                    const NodeMap& b_nodes, const std::vector<std::int32_t>& b, IdPairs* pairs) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!alike(a_nodes, a[i], b_nodes, b[i], pairs)) return false;
  }
  return true;
}

// A submenu built as it opens is compared apart, when it opens: the menu
// built without it is alike the one shown with it.
bool alike(const NodeMap& a_nodes, std::int32_t a_id, const NodeMap& b_nodes, std::int32_t b_id,
           IdPairs* pairs) {
  const auto a_it = a_nodes.find(a_id);
  const auto b_it = b_nodes.find(b_id);
  if (a_it == a_nodes.end() || b_it == b_nodes.end()) return false;
  const MenuNode& a = *a_it->second;
  const MenuNode& b = *b_it->second;
  if ((!pairs && a.item.label != b.item.label) || a.item.enabled != b.item.enabled ||
      a.item.radio != b.item.radio || a.item.icon != b.item.icon ||
      bool(a.item.checked) != bool(b.item.checked) || a.checked != b.checked ||
      a.has_submenu != b.has_submenu ||
      // A list built as it opens that is to be built with the menu again
      // needs its items now; the other way, the items shown stay until it opens.
      (a.item.submenu_when_opened && !b.item.submenu_when_opened)) {
    return false;
  }
  if (pairs) pairs->emplace_back(a_id, b_id);
  return b.item.submenu_when_opened ||
         children_alike(a_nodes, a.children, b_nodes, b.children, pairs);
}

}  // namespace

bool MenuModel::rebuild(const MenuBuilder& builder) {
  auto nodes = build(builder);
  if (!nodes || alike(nodes_, kRootId, *nodes, kRootId, nullptr)) return false;
  nodes_.swap(*nodes);
  ++revision_;
  return true;
}

MenuModel::Refresh MenuModel::refresh(const MenuBuilder& builder) {
  const std::int32_t first_new_id = next_id_;
  auto nodes = build(builder);
  if (!nodes) return {};
  IdPairs pairs;
  if (!alike(nodes_, kRootId, *nodes, kRootId, &pairs)) {
    nodes_.swap(*nodes);
    ++revision_;
    return {true, {}};
  }
  // The ids of the new build go unused; hand them out again later.
  next_id_ = first_new_id;
  Refresh result;
  take_labels(*nodes, pairs, result);
  return result;
}

void MenuModel::take_labels(const NodeMap& nodes, const IdPairs& pairs, Refresh& result) {
  for (const auto& [shown_id, new_id] : pairs) {
    const MenuNode& shown = *nodes_.at(shown_id);
    const MenuItem& item = nodes.at(new_id)->item;
    const bool relabelled = item.label != shown.item.label;
    if (!relabelled && item.submenu_when_opened == shown.item.submenu_when_opened) continue;
    // The shown node's children stay: a submenu built as it opened keeps
    // its items, and one built with the menu keeps them until it opens.
    auto node = std::make_shared<MenuNode>(shown);
    node->item = item;
    nodes_[shown_id] = std::move(node);
    if (relabelled) result.relabelled.push_back(shown_id);
  }
}

MenuModel::Refresh MenuModel::open_submenu(std::int32_t id) {
  const auto shown = find(id);
  if (!shown || !shown->has_submenu || !shown->item.submenu_when_opened ||
      shown->depth >= kMaxDepth) {
    return {};
  }
  const std::int32_t first_new_id = next_id_;
  NodeMap built;
  auto opened = std::make_shared<MenuNode>(*shown);
  try {
    opened->children = add_items(shown->item.submenu(), shown->depth + 1, built);
  } catch (...) {
    // The submenu shows empty rather than stale.
    opened->children.clear();
    built.clear();
  }
  IdPairs pairs;
  if (children_alike(nodes_, shown->children, built, opened->children, &pairs)) {
    next_id_ = first_new_id;
    Refresh result;
    take_labels(built, pairs, result);
    return result;
  }
  forget(shown->children);
  nodes_.merge(built);
  nodes_[id] = std::move(opened);
  ++revision_;
  return {true, {}};
}

void MenuModel::forget(const std::vector<std::int32_t>& ids) {
  for (const std::int32_t id : ids) {
    const auto it = nodes_.find(id);
    if (it == nodes_.end()) continue;
    const auto node = it->second;
    nodes_.erase(it);
    forget(node->children);
  }
}

std::shared_ptr<const MenuNode> MenuModel::find(std::int32_t id) const {
  auto it = nodes_.find(id);
  return it == nodes_.end() ? nullptr : it->second;
}

std::string escape_mnemonics(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

}  // namespace tolvek::platform
