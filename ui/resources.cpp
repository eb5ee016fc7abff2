// The per-module resource registry. Tables are copied in, so a module's own
// data may go away (an unloaded extension) without leaving dangling names.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "include/nocase.h"
#include "platform/status.h"
#include "ui/internal.h"
#include "ui/resources.h"

namespace ui {
namespace {

struct Stored {
  std::deque<std::string> strings;
  std::deque<std::vector<ControlTemplate>> controlLists;
  std::deque<std::vector<MenuItemTemplate>> itemLists;
  std::deque<std::vector<PopupTemplate>> popupLists;
  std::deque<std::vector<uint8_t>> blobs;
  std::vector<DialogTemplate> dialogs;
  std::vector<MenuTemplate> menus;
  std::vector<StringTemplate> strs;
  std::vector<CursorTemplate> cursors;
  std::vector<BitmapTemplate> bitmaps;
  std::vector<BitmapTemplate> icons;

  const char* Keep(const char* text) {
    if (text == nullptr) return nullptr;
    strings.emplace_back(text);
    return strings.back().c_str();
  }
  ResourceName Keep(ResourceName name) {
    if (name.text == nullptr) return ResourceName(name.number);
    return ResourceName(Keep(name.text));
  }
  std::span<const uint8_t> Keep(std::span<const uint8_t> bytes) {
    blobs.emplace_back(bytes.begin(), bytes.end());
    return blobs.back();
  }
  BitmapTemplate Keep(const BitmapTemplate& b) {
    return {Keep(b.name), b.width, b.height, b.bitsPerPixel, Keep(b.pixels)};
  }
};

struct ModuleEntry {
  std::string name;
  std::unique_ptr<Stored> table;  // null when unregistered
};

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// Index + 1 is the module handle.
std::vector<ModuleEntry>& Modules() {
  static std::vector<ModuleEntry> modules;
  return modules;
}
// Replaced tables stay alive: a caller may still be reading a template.
std::vector<std::unique_ptr<Stored>>& Retired() {
  static std::vector<std::unique_ptr<Stored>> retired;
  return retired;
}

std::unique_ptr<Stored> Copy(const ResourceTable& table) {
  auto s = std::make_unique<Stored>();
  for (const DialogTemplate& d : table.dialogs) {
    std::vector<ControlTemplate> controls;
    for (const ControlTemplate& c : d.controls) {
      ControlTemplate k = c;
      k.text = s->Keep(c.text ? c.text : "");
      controls.push_back(k);
    }
    s->controlLists.push_back(std::move(controls));
    DialogTemplate k = d;
    k.name = s->Keep(d.name);
    k.title = s->Keep(d.title ? d.title : "");
    k.font = s->Keep(d.font ? d.font : "");
    k.controls = s->controlLists.back();
    s->dialogs.push_back(k);
  }
  for (const MenuTemplate& m : table.menus) {
    std::vector<PopupTemplate> popups;
    for (const PopupTemplate& p : m.popups) {
      std::vector<MenuItemTemplate> items;
      for (const MenuItemTemplate& i : p.items)
        items.push_back({i.id, s->Keep(i.text ? i.text : ""), i.flags});
      s->itemLists.push_back(std::move(items));
      popups.push_back({s->Keep(p.text ? p.text : ""), s->itemLists.back()});
    }
    s->popupLists.push_back(std::move(popups));
    s->menus.push_back({s->Keep(m.name), s->popupLists.back()});
  }
  for (const StringTemplate& t : table.strings)
    s->strs.push_back({t.id, s->Keep(t.text ? t.text : "")});
  for (const CursorTemplate& c : table.cursors) {
    CursorTemplate k = c;
    k.name = s->Keep(c.name);
    k.andMask = s->Keep(c.andMask);
    k.xorMask = s->Keep(c.xorMask);
    s->cursors.push_back(k);
  }
  for (const BitmapTemplate& b : table.bitmaps) s->bitmaps.push_back(s->Keep(b));
  for (const BitmapTemplate& b : table.icons) s->icons.push_back(s->Keep(b));
  return s;
}

// "#106" names the number 106.
bool AsNumber(ResourceName n, int* number) {
  if (n.text == nullptr) {
    *number = n.number;
    return true;
  }
  if (n.text[0] != '#' || n.text[1] == '\0') return false;
  char* end = nullptr;
  long v = std::strtol(n.text + 1, &end, 10);
  if (*end != '\0') return false;
  *number = static_cast<int>(v);
  return true;
}

Stored* TableLocked(Module module) {
  auto index = static_cast<size_t>(module);
  if (index == 0 || index > Modules().size()) return nullptr;
  return Modules()[index - 1].table.get();
}

template <typename T>
const T* FindIn(Module module, ResourceName name, std::vector<T> Stored::*list) {
  std::lock_guard lock(RegistryMutex());
  if (Stored* s = TableLocked(module)) {
    for (const T& t : s->*list) {
      if (SameResourceName(t.name, name)) return &t;
    }
  }
  platform::SetLastError(kErrorResourceNameNotFound);
  return nullptr;
}

}  // namespace

bool SameResourceName(ResourceName a, ResourceName b) {
  int na = 0, nb = 0;
  bool numA = AsNumber(a, &na), numB = AsNumber(b, &nb);
  if (numA || numB) return numA && numB && na == nb;
  return EqualNoCase(a.text, b.text);
}

Module RegisterResources(const char* moduleName, const ResourceTable& table) {
  auto copy = Copy(table);
  std::lock_guard lock(RegistryMutex());
  auto& modules = Modules();
  for (size_t i = 0; i < modules.size(); ++i) {
    if (EqualNoCase(modules[i].name, moduleName)) {
      if (modules[i].table) Retired().push_back(std::move(modules[i].table));
      modules[i].table = std::move(copy);
      return static_cast<Module>(i + 1);
    }
  }
  modules.push_back({moduleName, std::move(copy)});
  return static_cast<Module>(modules.size());
}

void UnregisterResources(Module module) {
  std::lock_guard lock(RegistryMutex());
  auto index = static_cast<size_t>(module);
  if (index == 0 || index > Modules().size()) return;
  auto& entry = Modules()[index - 1];
  if (entry.table) Retired().push_back(std::move(entry.table));
}

Module FindResourceModule(const char* moduleName) {
  std::lock_guard lock(RegistryMutex());
  auto& modules = Modules();
  for (size_t i = 0; i < modules.size(); ++i) {
    if (EqualNoCase(modules[i].name, moduleName)) return static_cast<Module>(i + 1);
  }
  platform::SetLastError(platform::kModNotFound);
  return Module::None;
}

const char* ResourceModuleName(Module module) {
  std::lock_guard lock(RegistryMutex());
  auto index = static_cast<size_t>(module);
  if (index == 0 || index > Modules().size()) return "";
  return Modules()[index - 1].name.c_str();  // entries are never removed
}

const DialogTemplate* FindDialogTemplate(Module module, ResourceName name) {
  return FindIn(module, name, &Stored::dialogs);
}
const MenuTemplate* FindMenuTemplate(Module module, ResourceName name) {
  return FindIn(module, name, &Stored::menus);
}
const CursorTemplate* FindCursorTemplate(Module module, ResourceName name) {
  return FindIn(module, name, &Stored::cursors);
}
const BitmapTemplate* FindBitmap(Module module, ResourceName name) {
  return FindIn(module, name, &Stored::bitmaps);
}
const BitmapTemplate* FindIcon(Module module, ResourceName name) {
  return FindIn(module, name, &Stored::icons);
}

int LoadString(Module module, int id, char* buffer, int size) {
  std::lock_guard lock(RegistryMutex());
  if (Stored* s = TableLocked(module)) {
    for (const StringTemplate& t : s->strs) {
      if (t.id == id) return detail::CopyOut(t.text, buffer, size);
    }
  }
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  platform::SetLastError(kErrorResourceNameNotFound);
  return 0;
}

namespace detail {

int CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  size_t n = text.size();
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

std::string NameOf(ResourceName name) {
  if (name.text != nullptr) return name.text;
  return "#" + std::to_string(name.number);
}

}  // namespace detail
}  // namespace ui
