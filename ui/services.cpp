// Message boxes, cursors, help and the file chooser: checked and decoded
// here, carried out by the renderer.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "include/nocase.h"
#include "platform/status.h"
#include "ui/internal.h"
#include "ui/renderer.h"
#include "ui/services.h"

namespace ui {
namespace {

Renderer* RendererOrFail() {
  Renderer* r = GetRenderer();
  if (r == nullptr) platform::SetLastError(kErrorNoInteractiveRenderer);
  return r;
}

struct CursorEntry {
  std::string module;  // "" for a system cursor
  std::string name;
};

std::mutex& CursorMutex() {
  static std::mutex m;
  return m;
}
// Index + 1 is the handle; the system cursors come first, in enum order.
std::vector<CursorEntry>& CursorTable() {
  static std::vector<CursorEntry> table = {
      {"", "arrow"}, {"", "wait"}, {"", "ibeam"}, {"", "help"}};
  return table;
}
Cursor current = static_cast<Cursor>(1);  // the arrow

}  // namespace

int MessageBox(Hwnd owner, const char* text, const char* title, uint32_t flags) {
  MessageBoxRequest request;
  request.owner = owner;
  request.text = text ? text : "";
  request.title = title ? title : "Error";  // the original's caption when none is given
  int count;
  switch (flags & 0xF) {
    case kMbOk: request.buttons = MessageBoxButtons::Ok; count = 1; break;
    case kMbOkCancel: request.buttons = MessageBoxButtons::OkCancel; count = 2; break;
    case kMbYesNoCancel: request.buttons = MessageBoxButtons::YesNoCancel; count = 3; break;
    case kMbYesNo: request.buttons = MessageBoxButtons::YesNo; count = 2; break;
    default: platform::SetLastError(platform::kInvalidParameter); return 0;
  }
  switch (flags & 0xF0) {
    case 0: request.icon = MessageBoxIcon::None; break;
    case kMbIconError: request.icon = MessageBoxIcon::Error; break;
    case kMbIconQuestion: request.icon = MessageBoxIcon::Question; break;
    case kMbIconWarning: request.icon = MessageBoxIcon::Warning; break;
    case kMbIconInformation: request.icon = MessageBoxIcon::Information; break;
    default: platform::SetLastError(platform::kInvalidParameter); return 0;
  }
  int def = static_cast<int>((flags & 0xF00) >> 8) + 1;
  if ((flags & 0xF00) > kMbDefButton3) {
    platform::SetLastError(platform::kInvalidParameter);
    return 0;
  }
  request.defaultButton =
      def > count ? 1 : def;  // as the original: past the last button means the first
  Renderer* r = RendererOrFail();
  if (r == nullptr) return 0;
  return r->ShowMessageBox(request);
}

Cursor LoadSystemCursor(SystemCursor which) {
  return static_cast<Cursor>(static_cast<uintptr_t>(which) + 1);
}

Cursor LoadCursorResource(Module module, ResourceName name) {
  const CursorTemplate* t = FindCursorTemplate(module, name);
  if (t == nullptr) {
    platform::SetLastError(kErrorResourceNameNotFound);
    return Cursor::None;
  }
  std::string moduleName = ResourceModuleName(module);
  std::string text = detail::NameOf(name);
  std::lock_guard lock(CursorMutex());
  auto& table = CursorTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (EqualNoCase(table[i].module, moduleName) &&
        SameResourceName(table[i].name.c_str(), text.c_str())) {
      return static_cast<Cursor>(i + 1);
    }
  }
  table.push_back({moduleName, text});
  return static_cast<Cursor>(table.size());
}

Cursor SetCursor(Cursor cursor) {
  Cursor previous;
  {
    std::lock_guard lock(CursorMutex());
    auto index = static_cast<size_t>(cursor);
    if (index > CursorTable().size()) {
      platform::SetLastError(kErrorInvalidCursorHandle);
      return current;
    }
    previous = current;
    current = cursor;
  }
  if (Renderer* r = GetRenderer()) r->CursorChanged(cursor);
  return previous;
}

Cursor GetCursor() {
  std::lock_guard lock(CursorMutex());
  return current;
}

int CursorName(Cursor cursor, char* buffer, int size) {
  std::string name;
  {
    std::lock_guard lock(CursorMutex());
    auto index = static_cast<size_t>(cursor);
    if (index == 0) {
      name = "none";
    } else if (index > CursorTable().size()) {
      name = "invalid";
    } else {
      const CursorEntry& e = CursorTable()[index - 1];
      if (e.module.empty()) {
        name = e.name;
      } else {
        name = e.module + (e.name[0] == '#' ? "" : ":") + e.name;
      }
    }
  }
  return detail::CopyOut(name, buffer, size);
}

bool WinHelp(Hwnd owner, const char* helpFile, uint32_t command, uintptr_t data) {
  if (command != kHelpContext && command != kHelpQuit && command != kHelpContextPopup) {
    platform::SetLastError(platform::kInvalidParameter);
    return false;
  }
  Renderer* r = RendererOrFail();
  if (r == nullptr) return false;
  HelpRequest request{owner, helpFile ? helpFile : "", command, command == kHelpQuit ? 0 : data};
  return r->Help(request);
}

bool GetOpenFileName(OpenFileName* request) {
  if (request == nullptr || request->file == nullptr || request->fileSize <= 0) {
    platform::SetLastError(platform::kInvalidParameter);
    return false;
  }
  FileChooserRequest r;
  r.owner = request->owner;
  r.title = request->title ? request->title : "Open";
  r.initialDirectory = request->initialDirectory ? request->initialDirectory : "";
  r.initialFile.assign(request->file,
                       strnlen(request->file, static_cast<size_t>(request->fileSize)));
  r.defaultExtension = request->defaultExtension ? request->defaultExtension : "";
  r.flags = request->flags;
  r.filterIndex = request->filterIndex <= 0 ? 1 : request->filterIndex;
  // Pairs of strings up to the empty one; a description without its pattern
  // ends the list.
  for (const char* p = request->filter; p != nullptr && *p != '\0';) {
    std::string description = p;
    p += description.size() + 1;
    if (*p == '\0') break;
    std::string pattern = p;
    p += pattern.size() + 1;
    r.filters.push_back({description, pattern});
  }
  if (r.filterIndex > static_cast<int>(r.filters.size())) r.filterIndex = 1;
  Renderer* renderer = RendererOrFail();
  if (renderer == nullptr) return false;
  std::string path;
  if (!renderer->ChooseFileToOpen(r, &path)) {
    platform::SetLastError(platform::kOk);
    return false;
  }
  if (path.size() + 1 > static_cast<size_t>(request->fileSize)) {
    platform::SetLastError(platform::kInsufficientBuffer);
    return false;
  }
  detail::CopyOut(path, request->file, request->fileSize);
  return true;
}

}  // namespace ui
