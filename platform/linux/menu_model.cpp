#include "platform/linux/menu_model.hpp"

#include <limits>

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
    if (item.submenu) {
      node->has_submenu = true;
      if (depth < kMaxDepth) {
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

bool MenuModel::rebuild(const MenuBuilder& builder) {
  NodeMap nodes;
  auto root = std::make_shared<MenuNode>();
  root->has_submenu = true;
  try {
    root->children = add_items(builder ? builder() : std::vector<MenuItem>{}, 0, nodes);
  } catch (...) {
    return false;
  }
  nodes.emplace(kRootId, std::move(root));
  nodes_.swap(nodes);
  ++revision_;
  return true;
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
