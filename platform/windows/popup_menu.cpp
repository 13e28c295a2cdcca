#include "platform/windows/popup_menu.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// Submenus of submenus are not something the program makes; the limit only
// stops a builder that keeps nesting.
constexpr int kDeepestSubmenu = 8;

bool evaluate_check(const MenuItem& item) {
  if (!item.checked) {
    return false;
  }
  try {
    return item.checked(item);
  } catch (...) {
    return false;  // a check test that fails shows no check mark
  }
}

struct Relabel {
  HMENU menu;
  UINT position;
  std::wstring label;
};

std::wstring shown_text(HMENU menu, UINT position) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) {
    return {};
  }
  std::wstring text(info.cch + 1, L'\0');
  info.dwTypeData = text.data();
  info.cch = static_cast<UINT>(text.size());
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) {
    return {};
  }
  text.resize(info.cch);
  return text;
}

// Collects the labels to set; false at the first item that differs in kind.
// A submenu built as it opens takes its labels then.
bool collect_labels(HMENU menu, const std::vector<MenuItem>& items, int depth,
                    const std::function<bool(HMENU)>& built_as_it_opens,
                    std::vector<Relabel>& relabels) {
  if (GetMenuItemCount(menu) != static_cast<int>(items.size())) {
    return false;
  }
  for (UINT position = 0; position < items.size(); ++position) {
    const MenuItem& item = items[position];
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_SUBMENU;
    if (!GetMenuItemInfoW(menu, position, TRUE, &info) ||
        ((info.fType & MFT_RADIOCHECK) != 0) != item.radio ||
        (info.hSubMenu != nullptr) != bool(item.submenu) ||
        (info.hSubMenu != nullptr &&
         built_as_it_opens(info.hSubMenu) != item.submenu_when_opened)) {
      return false;
    }
    if (info.hSubMenu != nullptr && depth < kDeepestSubmenu && !item.submenu_when_opened &&
        !collect_labels(info.hSubMenu, item.submenu(), depth + 1, built_as_it_opens, relabels)) {
      return false;
    }
    std::wstring label = menu_label(item.label);
    if (label != shown_text(menu, position)) {
      relabels.push_back({menu, position, std::move(label)});
    }
  }
  return true;
}

}  // namespace

bool PopupMenu::relabel(const MenuBuilder& builder) {
  std::vector<Relabel> relabels;
  try {
    const auto built_as_it_opens = [this](HMENU submenu) {
      return std::any_of(openings_.begin(), openings_.end(),
                         [submenu](const Opening& opening) { return opening.menu == submenu; });
    };
    if (menu_ == nullptr || !builder ||
        !collect_labels(menu_, builder(), 0, built_as_it_opens, relabels)) {
      return false;
    }
  } catch (...) {
    return false;
  }
  for (Relabel& change : relabels) {
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = change.label.data();
    SetMenuItemInfoW(change.menu, change.position, TRUE, &info);
  }
  return true;
}

std::wstring menu_label(std::string_view utf8) {
  std::wstring label;
  for (const wchar_t unit : widen(utf8)) {
    if (unit == L'&') {
      label += L'&';
    }
    label += unit;
  }
  return label;
}

PopupMenu::~PopupMenu() {
  if (menu_ != nullptr) {
    DestroyMenu(menu_);  // and its submenus with it
  }
}

PopupMenu::PopupMenu(PopupMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)),
      openings_(std::move(other.openings_)),
      commands_(std::move(other.commands_)),
      bitmaps_(std::move(other.bitmaps_)) {}

PopupMenu& PopupMenu::operator=(PopupMenu&& other) noexcept {
  if (this != &other) {
    PopupMenu old(std::move(*this));
    menu_ = std::exchange(other.menu_, nullptr);
    openings_ = std::move(other.openings_);
    commands_ = std::move(other.commands_);
    bitmaps_ = std::move(other.bitmaps_);
  }
  return *this;
}

PopupMenu PopupMenu::build(const MenuBuilder& builder) {
  PopupMenu result;
  result.menu_ = CreatePopupMenu();
  if (result.menu_ == nullptr) {
    throw std::runtime_error("cannot create a menu");
  }
  if (builder) {
    result.append(result.menu_, builder(), 0);
  }
  return result;
}

bool PopupMenu::open(HMENU submenu) {
  const auto opening =
      std::find_if(openings_.begin(), openings_.end(),
                   [submenu](const Opening& candidate) { return candidate.menu == submenu; });
  if (opening == openings_.end()) {
    return false;
  }
  // From the end: removing the first of thousands of items moves all others.
  for (int position = GetMenuItemCount(submenu) - 1; position >= 0; --position) {
    DeleteMenu(submenu, static_cast<UINT>(position), MF_BYPOSITION);
  }
  // The ids the last opening gave out are taken back where nothing came
  // after them, so opening it again and again does not add up.
  if (opening->end_command == commands_.size()) {
    commands_.resize(opening->first_command);
  }
  opening->first_command = commands_.size();
  try {
    append(submenu, opening->builder(), opening->depth);
  } catch (...) {
    // Shows empty rather than stale.
    for (int position = GetMenuItemCount(submenu) - 1; position >= 0; --position) {
      DeleteMenu(submenu, static_cast<UINT>(position), MF_BYPOSITION);
    }
  }
  opening->end_command = commands_.size();
  return true;
}

const MenuItem* PopupMenu::item(UINT id) const {
  if (id == 0 || id > commands_.size()) {
    return nullptr;
  }
  return &commands_[id - 1];
}

void PopupMenu::append(HMENU menu, const std::vector<MenuItem>& items, int depth) {
  for (const MenuItem& item : items) {
    std::wstring label = menu_label(item.label);
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.fType = MFT_STRING | (item.radio ? MFT_RADIOCHECK : 0);
    info.dwTypeData = label.data();
    bool enabled = item.enabled;
    if (item.icon) {
      // Beside the label at the size of small icons, as the system's own
      // menus show theirs.
      try {
        bitmaps_.push_back(make_menu_bitmap(*item.icon, GetSystemMetrics(SM_CXSMICON)));
        info.fMask |= MIIM_BITMAP;
        info.hbmpItem = bitmaps_.back().get();
      } catch (...) {
        // The line shows without its image.
      }
    }

    if (item.submenu) {
      HMENU submenu = CreatePopupMenu();
      if (submenu == nullptr) {
        throw std::runtime_error("cannot create a menu");
      }
      // A submenu whose builder fails stays empty and its item greyed out;
      // the rest of the menu, "Quit" included, still works.
      try {
        if (item.submenu_when_opened && depth < kDeepestSubmenu) {
          // Never seen: replaced as the submenu opens. An empty submenu
          // might not open at all.
          AppendMenuW(submenu, MF_STRING | MF_GRAYED, 0, L"");
          openings_.push_back(
              {submenu, item.submenu, depth + 1, commands_.size(), commands_.size()});
        } else if (depth < kDeepestSubmenu) {
          append(submenu, item.submenu(), depth + 1);
        }
      } catch (...) {
        while (GetMenuItemCount(submenu) > 0) {
          DeleteMenu(submenu, 0, MF_BYPOSITION);
        }
        enabled = false;
      }
      info.fMask |= MIIM_SUBMENU;
      info.hSubMenu = submenu;
    } else {
      commands_.push_back(item);
      info.fMask |= MIIM_ID;
      info.wID = static_cast<UINT>(commands_.size());
    }

    info.fState = (enabled ? MFS_ENABLED : MFS_GRAYED) | (evaluate_check(item) ? MFS_CHECKED : 0);
    if (!InsertMenuItemW(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info)) {
      if (info.hSubMenu != nullptr) {
        DestroyMenu(info.hSubMenu);
      }
      throw std::runtime_error("cannot add a menu item");
    }
  }
}

}  // namespace tolvek::platform
