// The File Manager host: loads the extensions and answers their queries.
#include "hosts/fmhost/fm_host.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/profile_sections.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace fmhost {

namespace {

constexpr char kWindowTitle[] = "File Manager";
constexpr int kProfileValueSize = 1024;
constexpr int kMaxButtons = 64;

using platform::ErrorText;

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A menu text as a user would type it: no mnemonic marks, no trailing dots.
std::string PlainText(const std::string& text) {
  std::string plain = ui::StripMnemonic(text);
  while (!plain.empty() && (plain.back() == '.' || plain.back() == ' ')) plain.pop_back();
  return plain;
}

// The directory a path lies in, without its last backslash (the root keeps it).
std::string ParentDirectory(const std::string& path) {
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) return path;
  if (cut == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

}  // namespace

bool HostPath(const std::string& given, std::string* path, std::string* error) {
  if (given.empty()) {
    *error = "an empty path";
    return false;
  }
  // A relative path is taken from the working directory there.
  char typed[platform::kMaxPath];
  platform::Status status = platform::NormalizePath(given.c_str(), typed, sizeof typed);
  if (status != platform::kOk) {
    *error = ErrorText(status);
    return false;
  }
  // Through the file system and back, so that names show as they are stored,
  // as a file list shows them.
  std::string resolved;
  status = platform::ResolvePath(typed, &resolved);
  if (status != platform::kOk) {
    *error = ErrorText(status);
    return false;
  }
  char shown[platform::kMaxPath];
  status = platform::NormalizePath(resolved.c_str(), shown, sizeof shown);
  if (status == platform::kFilenameTooLong) {
    *error = "longer than 259 characters";
    return false;
  }
  if (status != platform::kOk) {
    *error = ErrorText(status);
    return false;
  }
  std::string result = shown;
  // Drop trailing separators, but keep a drive's root "C:\".
  while (result.size() > 1 && (result.back() == '\\' || result.back() == '/') &&
         !(result.size() == 3 && result[1] == ':'))
    result.pop_back();
  if (result.size() > static_cast<size_t>(kFmPathLimit)) {
    *error = "longer than 259 characters";
    return false;
  }
  *path = result;
  return true;
}

Host::Host(Reporter report) : report_(std::move(report)) {
  window_ = ui::CreateHostWindow(kWindowTitle, &Host::WindowProc, reinterpret_cast<ui::LParam>(this));
  menuBar_ = ui::CreateMenuBar();
  if (window_ != ui::Hwnd::None) ui::SetWindowMenu(window_, menuBar_);
}

Host::~Host() {
  UnloadAll();
  if (window_ != ui::Hwnd::None) {
    ui::SetWindowMenu(window_, ui::Menu::None);
    ui::DestroyWindow(window_);
  }
  if (menuBar_ != ui::Menu::None) ui::DestroyMenu(menuBar_);
}

ui::LResult Host::WindowProc(ui::Hwnd window, uint32_t message, ui::WParam wParam,
                             ui::LParam lParam) {
  if (message == ui::kWmCreate) {
    ui::SetWindowUserData(window, lParam);
    return 0;
  }
  auto* host = reinterpret_cast<Host*>(ui::GetWindowUserData(window));
  if (host != nullptr) {
    switch (message) {
      case FM_GETFOCUS:
      case FM_GETDRIVEINFO:
      case FM_GETSELCOUNTLFN:
      case FM_GETFILESELLFN:
        return host->Query(message, wParam, lParam);
    }
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

ui::LResult Host::Query(uint32_t message, ui::WParam wParam, ui::LParam lParam) {
  switch (message) {
    case FM_GETFOCUS:
      return selection_.focus;

    case FM_GETSELCOUNTLFN:
      return static_cast<ui::LResult>(selection_.items.size());

    case FM_GETDRIVEINFO: {
      auto* info = reinterpret_cast<FMS_GETDRIVEINFO*>(lParam);
      if (info == nullptr) return 0;
      *info = FMS_GETDRIVEINFO{};
      CopyBounded(info->path, selection_.directory.c_str(), sizeof info->path);
      std::string native;
      struct statvfs fs;
      if (platform::ResolvePath(selection_.directory.c_str(), &native) == platform::kOk &&
          statvfs(native.c_str(), &fs) == 0) {
        auto kb = [&](uint64_t blocks) {
          uint64_t value = blocks * fs.f_frsize / 1024;
          return static_cast<uint32_t>(value > 0xFFFFFFFFu ? 0xFFFFFFFFu : value);
        };
        info->totalSpace = kb(fs.f_blocks);
        info->freeSpace = kb(fs.f_bavail);
      }
      return 1;
    }

    case FM_GETFILESELLFN: {
      auto* item = reinterpret_cast<FMS_GETFILESEL*>(lParam);
      if (item == nullptr) return 0;
      *item = FMS_GETFILESEL{};
      if (wParam >= selection_.items.size()) return 0;
      const std::string& path = selection_.items[wParam];
      CopyBounded(item->name, path.c_str(), sizeof item->name);
      uint32_t attributes = platform::GetFileAttributes(path.c_str());
      if (attributes != platform::kInvalidAttributes)
        item->attributes = static_cast<uint8_t>(attributes & 0xFF);
      std::string native;
      struct stat st;
      if (platform::ResolvePath(path.c_str(), &native) == platform::kOk &&
          stat(native.c_str(), &st) == 0) {
        item->size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        // 100 ns steps since 1601, as the interface counts.
        constexpr uint64_t kEpochDifference = 11644473600ull;
        item->time = (static_cast<uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * 10000000ull +
                     static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
      }
      return 1;
    }
  }
  return 0;
}

void Host::Report(const Extension& extension, const std::string& what) {
  if (report_) report_("extension \"" + extension.key + "\" (" + extension.file + "): " + what);
}

int Host::LoadFromProfile() {
  std::vector<std::string> keys;
  platform::Status status = platform::GetProfileSectionKeys(kProfileFile, kAddOnsSection, &keys);
  if (status == platform::kFileNotFound || status == platform::kPathNotFound) return 0;
  if (status != platform::kOk) {
    if (report_) report_(std::string(kProfileFile) + ": cannot be read: " + ErrorText(status));
    return 0;
  }
  int loaded = 0;
  for (const std::string& key : keys) {
    char value[kProfileValueSize] = {};
    uint32_t length =
        platform::GetProfileString(kProfileFile, kAddOnsSection, key.c_str(), "", value, sizeof value);
    Extension probe;
    probe.key = key;
    probe.file = value;
    if (length == 0) {
      Report(probe, "no module named");
      continue;
    }
    if (length > static_cast<uint32_t>(kFmPathLimit)) {
      Report(probe, "the module's path is longer than 259 characters");
      continue;
    }
    if (Load(key, value)) ++loaded;
  }
  return loaded;
}

bool Host::Load(const std::string& key, const std::string& file) {
  Extension extension;
  extension.key = key;
  extension.file = file;
  platform::Status status = platform::FindModuleFile(file.c_str(), &extension.native);
  if (status != platform::kOk) {
    Report(extension, "cannot be loaded: " + ErrorText(status));
    return false;
  }
  for (const Extension& other : extensions_) {
    if (other.module != nullptr && other.native == extension.native) {
      Report(extension, "the same module as \"" + other.key + "\"; not loaded twice");
      return false;
    }
  }
  status = platform::LoadModule(extension.native.c_str(), &extension.module);
  if (status != platform::kOk) {
    Report(extension, "cannot be loaded: " + ErrorText(status));
    return false;
  }
  platform::ModuleProc proc = nullptr;
  status = platform::GetModuleProc(extension.module, kFmExtensionProcName, &proc);
  if (status != platform::kOk) {
    Report(extension, std::string("has no ") + kFmExtensionProcName + " entry point");
    platform::FreeModule(extension.module);
    return false;
  }
  extension.proc = reinterpret_cast<FmExtensionProcFn>(proc);
  return Start(std::move(extension));
}

bool Host::Attach(const std::string& key, const std::string& moduleName, FmExtensionProcFn proc) {
  Extension extension;
  extension.key = key;
  extension.file = moduleName;
  extension.native = moduleName;
  extension.proc = proc;
  return Start(std::move(extension));
}

// Event 100, then the menu and the toolbar the extension offers.
bool Host::Start(Extension extension) {
  FMS_LOAD load;
  load.menuDelta = nextDelta_;
  ui::LResult accepted = extension.proc(window_, kFmEventLoad, reinterpret_cast<ui::LParam>(&load));
  load.menuName[sizeof load.menuName - 1] = '\0';
  std::string refusal;
  if (accepted == 0)
    refusal = "refused to load";
  else if (load.size != kFmsLoadSize)
    refusal = "answered the load event with a record of unknown size " + std::to_string(load.size);
  else if (!ui::IsMenu(load.menu))
    refusal = "gave no menu";
  if (!refusal.empty()) {
    Report(extension, refusal);
    if (accepted != 0) extension.proc(window_, kFmEventUnload, 0);
    platform::FreeModule(extension.module);
    return false;
  }
  nextDelta_ = static_cast<uint16_t>(nextDelta_ + kMenuRange);
  extension.menuDelta = load.menuDelta;
  extension.menuName = load.menuName;
  extension.menu = load.menu;

  // Taken into the menu bar, the extension's items carry delta + n.
  struct Item {
    uint32_t flags;
    int id;
    std::string text;
  };
  std::vector<Item> items;
  int count = ui::GetMenuItemCount(extension.menu);
  for (int i = 0; i < count; ++i) {
    Item item;
    item.id = ui::GetMenuItemID(extension.menu, i);
    item.flags = ui::GetMenuState(extension.menu, static_cast<uint32_t>(i), ui::menu_flags::kByPosition);
    char text[256] = {};
    ui::GetMenuString(extension.menu, static_cast<uint32_t>(i), text, sizeof text,
                      ui::menu_flags::kByPosition);
    item.text = text;
    items.push_back(item);
  }
  for (int i = count - 1; i >= 0; --i)
    ui::RemoveMenuItem(extension.menu, static_cast<uint32_t>(i), ui::menu_flags::kByPosition);
  for (const Item& item : items) {
    bool separator = (item.flags & ui::menu_flags::kSeparator) != 0 || item.id == 0;
    if (separator) {
      ui::AppendMenuItem(extension.menu, ui::menu_flags::kSeparator, 0, "");
      continue;
    }
    uint32_t state = item.flags & (ui::menu_flags::kGrayed | ui::menu_flags::kDisabled |
                                   ui::menu_flags::kChecked);
    ui::AppendMenuItem(extension.menu, state, static_cast<uint32_t>(item.id + extension.menuDelta),
                       item.text.c_str());
  }
  ui::InsertPopup(menuBar_, -1, extension.menu, extension.menuName.c_str());

  FMS_TOOLBARLOAD toolbar;
  if (extension.proc(window_, kFmEventToolbarLoad, reinterpret_cast<ui::LParam>(&toolbar)) != 0 &&
      toolbar.size == kFmsToolbarLoadSize && toolbar.buttons != nullptr) {
    int buttons = toolbar.buttonCount < kMaxButtons ? toolbar.buttonCount : kMaxButtons;
    for (int i = 0; i < buttons; ++i)
      extension.buttons.push_back({toolbar.buttons[i].command, toolbar.buttons[i].helpStringId,
                                   toolbar.buttons[i].style});
    extension.hasToolbar = true;
    extension.bitmapId = toolbar.bitmapId;
    extension.bitmapCount = toolbar.bitmapCount;
  }
  extensions_.push_back(std::move(extension));
  return true;
}

void Host::Unload(Extension& extension) {
  if (extension.proc == nullptr) return;
  // Out of the bar first: the extension destroys its menu on unload.
  int count = ui::GetMenuItemCount(menuBar_);
  for (int i = count - 1; i >= 0; --i) {
    if (ui::GetSubMenu(menuBar_, i) == extension.menu)
      ui::RemoveMenuItem(menuBar_, static_cast<uint32_t>(i), ui::menu_flags::kByPosition);
  }
  extension.proc(window_, kFmEventUnload, 0);
  extension.proc = nullptr;
  extension.menu = ui::Menu::None;
  platform::FreeModule(extension.module);
  extension.module = nullptr;
}

void Host::UnloadAll() {
  for (auto it = extensions_.rbegin(); it != extensions_.rend(); ++it) Unload(*it);
  extensions_.clear();
}

Extension* Host::Find(const std::string& name) {
  for (Extension& extension : extensions_) {
    if (EqualNoCase(extension.key, name) || EqualNoCase(BaseName(extension.native), name) ||
        EqualNoCase(BaseName(extension.file), name))
      return &extension;
  }
  return nullptr;
}

void Host::SetSelection(const Selection& selection) {
  selection_ = selection;
  if (selection_.directory.empty())
    selection_.directory = selection_.items.empty() ? "C:\\" : ParentDirectory(selection_.items[0]);
  for (Extension& extension : extensions_)
    if (extension.proc != nullptr) extension.proc(window_, kFmEventSelChange, 0);
}

void Host::InitMenu(Extension& extension) {
  extension.proc(window_, kFmEventInitMenu,
                 static_cast<ui::LParam>(static_cast<uintptr_t>(extension.menu)));
}

std::vector<MenuItem> Host::MenuItems(const Extension& extension) const {
  std::vector<MenuItem> items;
  int count = ui::GetMenuItemCount(extension.menu);
  for (int i = 0; i < count; ++i) {
    MenuItem item;
    int id = ui::GetMenuItemID(extension.menu, i);
    uint32_t state =
        ui::GetMenuState(extension.menu, static_cast<uint32_t>(i), ui::menu_flags::kByPosition);
    item.separator = id == 0 || (state & ui::menu_flags::kSeparator) != 0;
    if (!item.separator) {
      item.command = id - extension.menuDelta;
      char text[256] = {};
      ui::GetMenuString(extension.menu, static_cast<uint32_t>(i), text, sizeof text,
                        ui::menu_flags::kByPosition);
      item.text = text;
      item.enabled = (state & (ui::menu_flags::kGrayed | ui::menu_flags::kDisabled)) == 0;
    }
    items.push_back(item);
  }
  return items;
}

void Host::Refresh() {
  for (Extension& extension : extensions_)
    if (extension.proc != nullptr) extension.proc(window_, kFmEventUserRefresh, 0);
}

std::string Host::HelpString(Extension& extension, int command, bool* filled) {
  FMS_HELPSTRING help;
  help.command = command;
  help.menu = extension.menu;
  extension.proc(window_, kFmEventHelpString, reinterpret_cast<ui::LParam>(&help));
  help.text[sizeof help.text - 1] = '\0';
  if (filled != nullptr) *filled = help.text[0] != '\0';
  return help.text;
}

void Host::HelpForItem(Extension& extension, int command) {
  extension.proc(window_, kFmEventHelpMenuItem, command);
}

ui::LResult Host::Command(Extension& extension, int command) {
  if (command <= 0 || command >= kMenuRange) return 0;
  return extension.proc(window_, static_cast<uint16_t>(command), 0);
}

std::string Host::ButtonHelp(const Extension& extension, const ToolbarButton& button) const {
  ui::Module module = ui::FindResourceModule(BaseName(extension.native).c_str());
  if (module == ui::Module::None) return "";
  char text[256] = {};
  ui::LoadString(module, button.helpStringId, text, sizeof text);
  return text;
}

int Host::FindCommand(const Extension& extension, const std::string& name) const {
  if (name.empty()) return 0;
  bool number = true;
  for (char c : name) number = number && std::isdigit(static_cast<unsigned char>(c));
  if (number) {
    long value = name.size() > 3 ? kMenuRange : std::stol(name);
    return value > 0 && value < kMenuRange ? static_cast<int>(value) : 0;
  }
  int found = 0;
  for (const MenuItem& item : MenuItems(extension)) {
    if (item.separator) continue;
    std::string plain = PlainText(item.text);
    std::string firstWord = plain.substr(0, plain.find(' '));
    if (EqualNoCase(plain, name) || EqualNoCase(firstWord, name)) {
      if (found != 0 && found != item.command) return -1;
      found = item.command;
    }
  }
  return found;
}

}  // namespace fmhost
