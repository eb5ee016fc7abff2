// Menus: bars, popups, items and their states.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/status.h"
#include "ui/internal.h"
#include "ui/menu.h"
#include "ui/renderer.h"

namespace ui {
namespace {

using namespace menu_flags;

struct MenuItem {
  uint32_t id = 0;
  std::string text;
  uint32_t flags = 0;
  Menu popup = Menu::None;
};

struct MenuObject {
  std::vector<MenuItem> items;
};

std::mutex& MenuMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<uintptr_t, MenuObject>& Menus() {
  static std::unordered_map<uintptr_t, MenuObject> menus;
  return menus;
}
uintptr_t nextMenu = 0x100;

MenuObject* FindMenuLocked(Menu menu) {
  auto it = Menus().find(static_cast<uintptr_t>(menu));
  return it == Menus().end() ? nullptr : &it->second;
}

Menu NewMenuLocked() {
  Menu m = static_cast<Menu>(nextMenu++);
  Menus()[static_cast<uintptr_t>(m)] = MenuObject{};
  return m;
}

// The item addressed by command (searching popups) or by position.
MenuItem* ItemLocked(Menu menu, uint32_t item, uint32_t byFlag, int depth = 0) {
  MenuObject* m = FindMenuLocked(menu);
  if (m == nullptr || depth > 8) return nullptr;
  if (byFlag & kByPosition) return item < m->items.size() ? &m->items[item] : nullptr;
  for (MenuItem& i : m->items) {
    if (i.popup != Menu::None) {
      if (MenuItem* found = ItemLocked(i.popup, item, byFlag, depth + 1)) return found;
    } else if (!(i.flags & kSeparator) && i.id == item) {
      return &i;
    }
  }
  return nullptr;
}

void DestroyLocked(Menu menu, int depth = 0) {
  MenuObject* m = FindMenuLocked(menu);
  if (m == nullptr || depth > 8) return;
  std::vector<Menu> popups;
  for (const MenuItem& i : m->items) {
    if (i.popup != Menu::None) popups.push_back(i.popup);
  }
  Menus().erase(static_cast<uintptr_t>(menu));
  for (Menu p : popups) DestroyLocked(p, depth + 1);
}

void Changed(Menu menu) {
  if (Renderer* r = GetRenderer()) r->MenuChanged(menu);
}

}  // namespace

Menu LoadMenuResource(Module module, ResourceName name) {
  const MenuTemplate* t = FindMenuTemplate(module, name);
  if (t == nullptr) {
    platform::SetLastError(kErrorResourceNameNotFound);
    return Menu::None;
  }
  std::lock_guard lock(MenuMutex());
  Menu bar = NewMenuLocked();
  for (const PopupTemplate& p : t->popups) {
    Menu popup = NewMenuLocked();
    for (const MenuItemTemplate& i : p.items)
      FindMenuLocked(popup)->items.push_back({i.id, i.text, i.flags, Menu::None});
    FindMenuLocked(bar)->items.push_back({0, p.text, kPopup, popup});
  }
  return bar;
}

Menu CreateMenuBar() {
  std::lock_guard lock(MenuMutex());
  return NewMenuLocked();
}

Menu CreatePopupMenu() {
  std::lock_guard lock(MenuMutex());
  return NewMenuLocked();
}

bool DestroyMenu(Menu menu) {
  std::lock_guard lock(MenuMutex());
  if (FindMenuLocked(menu) == nullptr) {
    platform::SetLastError(kErrorInvalidMenuHandle);
    return false;
  }
  DestroyLocked(menu);
  // A popup destroyed on its own leaves no dangling entry in a bar.
  for (auto& [handle, m] : Menus()) {
    std::erase_if(m.items, [&](const MenuItem& i) { return i.popup == menu; });
  }
  return true;
}

bool IsMenu(Menu menu) {
  std::lock_guard lock(MenuMutex());
  return FindMenuLocked(menu) != nullptr;
}

Menu GetSubMenu(Menu menu, int position) {
  std::lock_guard lock(MenuMutex());
  MenuObject* m = FindMenuLocked(menu);
  if (m == nullptr || position < 0 || position >= static_cast<int>(m->items.size()))
    return Menu::None;
  return m->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(Menu menu) {
  std::lock_guard lock(MenuMutex());
  MenuObject* m = FindMenuLocked(menu);
  if (m == nullptr) {
    platform::SetLastError(kErrorInvalidMenuHandle);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

int GetMenuItemID(Menu menu, int position) {
  std::lock_guard lock(MenuMutex());
  MenuObject* m = FindMenuLocked(menu);
  if (m == nullptr || position < 0 || position >= static_cast<int>(m->items.size())) return -1;
  const MenuItem& i = m->items[static_cast<size_t>(position)];
  if (i.popup != Menu::None) return -1;
  if (i.flags & kSeparator) return 0;
  return static_cast<int>(i.id);
}

bool AppendMenuItem(Menu menu, uint32_t flags, uint32_t id, const char* text) {
  {
    std::lock_guard lock(MenuMutex());
    MenuObject* m = FindMenuLocked(menu);
    if (m == nullptr) {
      platform::SetLastError(kErrorInvalidMenuHandle);
      return false;
    }
    m->items.push_back(
        {(flags & kSeparator) ? 0 : id, text ? text : "", flags & ~kPopup, Menu::None});
  }
  Changed(menu);
  return true;
}

bool InsertPopup(Menu menu, int position, Menu popup, const char* text) {
  {
    std::lock_guard lock(MenuMutex());
    MenuObject* m = FindMenuLocked(menu);
    if (m == nullptr || FindMenuLocked(popup) == nullptr || menu == popup) {
      platform::SetLastError(kErrorInvalidMenuHandle);
      return false;
    }
    size_t at = position < 0 || position > static_cast<int>(m->items.size())
                    ? m->items.size()
                    : static_cast<size_t>(position);
    m->items.insert(m->items.begin() + static_cast<long>(at),
                    MenuItem{0, text ? text : "", kPopup, popup});
  }
  Changed(menu);
  return true;
}

bool RemoveMenuItem(Menu menu, uint32_t item, uint32_t byFlag) {
  {
    std::lock_guard lock(MenuMutex());
    MenuObject* m = FindMenuLocked(menu);
    if (m == nullptr) {
      platform::SetLastError(kErrorInvalidMenuHandle);
      return false;
    }
    bool removed = false;
    if (byFlag & kByPosition) {
      if (item < m->items.size()) {
        m->items.erase(m->items.begin() + static_cast<long>(item));
        removed = true;
      }
    } else {
      removed = std::erase_if(m->items, [&](const MenuItem& i) {
                  return i.popup == Menu::None && !(i.flags & kSeparator) && i.id == item;
                }) > 0;
    }
    if (!removed) return false;
  }
  Changed(menu);
  return true;
}

int EnableMenuItem(Menu menu, uint32_t item, uint32_t flags) {
  int previous;
  {
    std::lock_guard lock(MenuMutex());
    MenuItem* i = ItemLocked(menu, item, flags);
    if (i == nullptr) return -1;
    previous = static_cast<int>(i->flags & (kGrayed | kDisabled));
    i->flags = (i->flags & ~(kGrayed | kDisabled)) | (flags & (kGrayed | kDisabled));
  }
  Changed(menu);
  return previous;
}

int CheckMenuItem(Menu menu, uint32_t item, uint32_t flags) {
  int previous;
  {
    std::lock_guard lock(MenuMutex());
    MenuItem* i = ItemLocked(menu, item, flags);
    if (i == nullptr) return -1;
    previous = static_cast<int>(i->flags & menu_flags::kChecked);
    i->flags = (i->flags & ~menu_flags::kChecked) | (flags & menu_flags::kChecked);
  }
  Changed(menu);
  return previous;
}

uint32_t GetMenuState(Menu menu, uint32_t item, uint32_t byFlag) {
  std::lock_guard lock(MenuMutex());
  MenuItem* i = ItemLocked(menu, item, byFlag);
  return i == nullptr ? 0xFFFFFFFFu : i->flags;
}

int GetMenuString(Menu menu, uint32_t item, char* buffer, int size, uint32_t byFlag) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  std::lock_guard lock(MenuMutex());
  MenuItem* i = ItemLocked(menu, item, byFlag);
  return i == nullptr ? 0 : detail::CopyOut(i->text, buffer, size);
}

bool SetWindowMenu(Hwnd window, Menu menu) {
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(window);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    w->menu = menu;
  }
  detail::NotifyChanged(window);
  return true;
}

Menu GetWindowMenu(Hwnd window) {
  std::lock_guard lock(detail::StateMutex());
  detail::WindowObject* w = detail::FindLocked(window);
  return w == nullptr ? Menu::None : w->menu;
}

std::string StripMnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace ui
