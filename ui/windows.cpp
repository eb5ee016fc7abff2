// The window table, message dispatch, and the state every window has.
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/status.h"
#include "ui/dialog.h"
#include "ui/internal.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace ui {
namespace detail {
namespace {

std::unordered_map<uintptr_t, std::unique_ptr<WindowObject>>& Table() {
  static std::unordered_map<uintptr_t, std::unique_ptr<WindowObject>> table;
  return table;
}
uintptr_t nextHandle = 0x10;

Hwnd captureWindow = Hwnd::None;

LResult DefaultDialogHandling(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kWmClose: {
      // The close box means Cancel to a dialog that does not say otherwise.
      Hwnd cancel;
      {
        std::lock_guard lock(StateMutex());
        cancel = Hwnd::None;
        if (WindowObject* d = FindLocked(dialog)) {
          for (Hwnd c : d->children) {
            WindowObject* o = FindLocked(c);
            if (o != nullptr && o->id == kIdCancel) cancel = c;
          }
        }
      }
      SendMessage(dialog, kWmCommand, MakeCommand(kIdCancel, kButtonClicked), ToParam(cancel));
      return 0;
    }
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

LResult HandleOwn(Hwnd window, uint32_t message, WParam wParam) {
  LResult result = 0;
  bool changed = false;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(window);
    if (w == nullptr) return 0;
    switch (message) {
      case kUiEnable:
        result = w->enabled ? 0 : 1;
        changed = w->enabled != (wParam != 0);
        w->enabled = wParam != 0;
        break;
      case kUiShow:
        result = w->visible ? 1 : 0;
        changed = w->visible != (wParam != 0);
        w->visible = wParam != 0;
        break;
      case kUiSetFocus: {
        Hwnd previous = w->thread->focus;
        if (FindLocked(previous) == nullptr) previous = Hwnd::None;
        result = ToParam(previous);
        changed = previous != window;
        w->thread->focus = window;
        break;
      }
      default:
        break;
    }
  }
  if (changed) NotifyChanged(window);
  return result;
}

}  // namespace

std::mutex& StateMutex() {
  static std::mutex m;
  return m;
}

WindowObject* FindLocked(Hwnd window) {
  auto it = Table().find(static_cast<uintptr_t>(window));
  return it == Table().end() ? nullptr : it->second.get();
}

Hwnd AddLocked(std::unique_ptr<WindowObject> object) {
  Hwnd handle = static_cast<Hwnd>(nextHandle++);
  object->handle = handle;
  Table()[static_cast<uintptr_t>(handle)] = std::move(object);
  return handle;
}

void EraseLocked(Hwnd window) {
  WindowObject* w = FindLocked(window);
  if (w == nullptr) return;
  for (Hwnd c : w->children) Table().erase(static_cast<uintptr_t>(c));
  if (w->thread && w->thread->focus == window) w->thread->focus = Hwnd::None;
  if (captureWindow == window) captureWindow = Hwnd::None;
  Table().erase(static_cast<uintptr_t>(window));
}

bool ShownLocked(const WindowObject& object) {
  if (object.type == WindowType::Host) return true;
  if (object.type == WindowType::Dialog) return object.shown;
  const WindowObject* d = FindLocked(object.parent);
  return d != nullptr && d->shown;
}

LResult Dispatch(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  if (message >= kUiFirst && message <= kUiLast) return HandleOwn(window, message, wParam);
  WindowType type;
  WindowProc hostProc = nullptr;
  DialogProc dialogProc = nullptr;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(window);
    if (w == nullptr) return 0;
    type = w->type;
    hostProc = w->hostProc;
    dialogProc = w->dialogProc;
  }
  switch (type) {
    case WindowType::Control:
      return ControlProc(window, message, wParam, lParam);
    case WindowType::Host:
      return hostProc ? hostProc(window, message, wParam, lParam)
                      : DefWindowProc(window, message, wParam, lParam);
    case WindowType::Dialog: {
      intptr_t handled = dialogProc ? dialogProc(window, message, wParam, lParam) : 0;
      if (handled != 0) return handled;
      return DefaultDialogHandling(window, message, wParam, lParam);
    }
  }
  return 0;
}

void NotifyChanged(Hwnd window) {
  bool shown;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(window);
    shown = w != nullptr && ShownLocked(*w);
  }
  if (!shown) return;
  if (Renderer* r = GetRenderer()) r->WindowChanged(window);
}

void Notify(Hwnd control, uint32_t code) {
  Hwnd parent;
  int id;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(control);
    if (w == nullptr) return;
    parent = w->parent;
    id = w->id;
  }
  if (parent != Hwnd::None)
    SendMessage(parent, kWmCommand, MakeCommand(id, code), ToParam(control));
}

}  // namespace detail

using detail::FindLocked;
using detail::StateMutex;
using detail::WindowObject;
using detail::WindowType;

Hwnd CreateHostWindow(const char* title, WindowProc proc, LParam createParam) {
  auto w = std::make_unique<WindowObject>();
  w->type = WindowType::Host;
  w->thread = detail::CurrentQueue();
  w->hostProc = proc;
  w->text = title ? title : "";
  Hwnd handle;
  {
    std::lock_guard lock(StateMutex());
    handle = detail::AddLocked(std::move(w));
  }
  detail::Dispatch(handle, kWmCreate, 0, createParam);
  return handle;
}

LResult DefWindowProc(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kWmSetText: {
      {
        std::lock_guard lock(StateMutex());
        WindowObject* w = FindLocked(window);
        if (w == nullptr) return 0;
        const char* text = reinterpret_cast<const char*>(lParam);
        w->text = text ? text : "";
      }
      detail::NotifyChanged(window);
      return 1;
    }
    case kWmGetText: {
      std::lock_guard lock(StateMutex());
      WindowObject* w = FindLocked(window);
      if (w == nullptr) return 0;
      return detail::CopyOut(w->text, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    }
    case kWmGetTextLength: {
      std::lock_guard lock(StateMutex());
      WindowObject* w = FindLocked(window);
      return w == nullptr ? 0 : static_cast<LResult>(w->text.size());
    }
    case kWmClose: {
      bool host;
      {
        std::lock_guard lock(StateMutex());
        WindowObject* w = FindLocked(window);
        host = w != nullptr && w->type == WindowType::Host;
      }
      if (host) DestroyWindow(window);
      return 0;
    }
    default:
      return 0;
  }
}

bool DestroyWindow(Hwnd window) {
  bool dialog;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(window);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    dialog = w->type == WindowType::Dialog;
    if (w->type == WindowType::Control) {
      // A control goes alone; its dialog forgets it.
      if (WindowObject* d = FindLocked(w->parent)) std::erase(d->children, window);
    }
  }
  if (dialog) return EndDialog(window, -1);  // its modal loop destroys it
  SendMessage(window, kWmDestroy, 0, 0);
  std::lock_guard lock(StateMutex());
  detail::EraseLocked(window);
  return true;
}

bool IsWindow(Hwnd window) {
  std::lock_guard lock(StateMutex());
  return FindLocked(window) != nullptr;
}

Hwnd GetDlgItem(Hwnd dialog, int id) {
  std::lock_guard lock(StateMutex());
  WindowObject* d = FindLocked(dialog);
  if (d == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return Hwnd::None;
  }
  for (Hwnd c : d->children) {
    WindowObject* o = FindLocked(c);
    if (o != nullptr && o->id == id) return c;
  }
  platform::SetLastError(kErrorControlIdNotFound);
  return Hwnd::None;
}

int GetDlgCtrlID(Hwnd control) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(control);
  if (w == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  return w->type == WindowType::Control ? w->id : 0;
}

Hwnd GetParent(Hwnd window) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  if (w == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return Hwnd::None;
  }
  return w->parent;
}

bool SetWindowText(Hwnd window, const char* text) {
  if (!IsWindow(window)) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  return SendMessage(window, kWmSetText, 0, reinterpret_cast<LParam>(text ? text : "")) != 0;
}

int GetWindowText(Hwnd window, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (!IsWindow(window)) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  return static_cast<int>(
      SendMessage(window, kWmGetText, static_cast<WParam>(size), reinterpret_cast<LParam>(buffer)));
}

int GetWindowTextLength(Hwnd window) {
  if (!IsWindow(window)) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  return static_cast<int>(SendMessage(window, kWmGetTextLength, 0, 0));
}

bool SetDlgItemText(Hwnd dialog, int id, const char* text) {
  Hwnd c = GetDlgItem(dialog, id);
  return c != Hwnd::None && SetWindowText(c, text);
}

int GetDlgItemText(Hwnd dialog, int id, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  Hwnd c = GetDlgItem(dialog, id);
  return c == Hwnd::None ? 0 : GetWindowText(c, buffer, size);
}

bool SetDlgItemInt(Hwnd dialog, int id, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  return SetDlgItemText(dialog, id, text);
}

bool EnableWindow(Hwnd window, bool enable) {
  return SendMessage(window, detail::kUiEnable, enable ? 1 : 0, 0) != 0;
}

bool IsWindowEnabled(Hwnd window) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  return w != nullptr && w->enabled;
}

bool ShowWindow(Hwnd window, bool show) {
  return SendMessage(window, detail::kUiShow, show ? 1 : 0, 0) != 0;
}

bool UpdateWindow(Hwnd window) {
  {
    std::lock_guard lock(StateMutex());
    if (FindLocked(window) == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
  }
  if (Renderer* r = GetRenderer()) r->Repaint(window);
  return true;
}

bool IsWindowVisible(Hwnd window) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  return w != nullptr && w->visible;
}

Hwnd SetFocus(Hwnd window) {
  if (window == Hwnd::None) {
    auto me = detail::CurrentQueue();
    std::lock_guard lock(StateMutex());
    Hwnd previous = FindLocked(me->focus) ? me->focus : Hwnd::None;
    me->focus = Hwnd::None;
    return previous;
  }
  if (!IsWindow(window)) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return Hwnd::None;
  }
  return HwndFromParam(SendMessage(window, detail::kUiSetFocus, 0, 0));
}

Hwnd GetFocus() {
  auto me = detail::CurrentQueue();
  std::lock_guard lock(StateMutex());
  return FindLocked(me->focus) ? me->focus : Hwnd::None;
}

bool CheckDlgButton(Hwnd dialog, int id, int state) {
  Hwnd c = GetDlgItem(dialog, id);
  if (c == Hwnd::None) return false;
  SendMessage(c, kBmSetCheck, static_cast<WParam>(state), 0);
  return true;
}

int IsDlgButtonChecked(Hwnd dialog, int id) {
  Hwnd c = GetDlgItem(dialog, id);
  if (c == Hwnd::None) return 0;
  return static_cast<int>(SendMessage(c, kBmGetCheck, 0, 0));
}

bool CheckRadioButton(Hwnd dialog, int firstId, int lastId, int checkId) {
  std::vector<std::pair<Hwnd, int>> inRange;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* d = FindLocked(dialog);
    if (d == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    for (Hwnd c : d->children) {
      WindowObject* o = FindLocked(c);
      if (o != nullptr && o->id >= firstId && o->id <= lastId) inRange.emplace_back(c, o->id);
    }
  }
  for (auto [c, id] : inRange)
    SendMessage(c, kBmSetCheck, id == checkId ? kChecked : kUnchecked, 0);
  return true;
}

LParam SetWindowUserData(Hwnd window, LParam value) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  if (w == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  LParam previous = w->userData;
  w->userData = value;
  return previous;
}

LParam GetWindowUserData(Hwnd window) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  if (w == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return 0;
  }
  return w->userData;
}

bool SetWindowFont(Hwnd window, StockFont font) {
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(window);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return false;
    }
    w->font = font;
  }
  detail::NotifyChanged(window);
  return true;
}

StockFont GetWindowFont(Hwnd window) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  return w == nullptr ? StockFont::System : w->font;
}

Hwnd SetCapture(Hwnd window) {
  std::lock_guard lock(StateMutex());
  Hwnd previous = FindLocked(detail::captureWindow) ? detail::captureWindow : Hwnd::None;
  if (FindLocked(window) == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return previous;
  }
  detail::captureWindow = window;
  return previous;
}

bool ReleaseCapture() {
  std::lock_guard lock(StateMutex());
  detail::captureWindow = Hwnd::None;
  return true;
}

Hwnd GetCapture() {
  std::lock_guard lock(StateMutex());
  return FindLocked(detail::captureWindow) ? detail::captureWindow : Hwnd::None;
}

Hwnd ChildWindowFromPoint(Hwnd dialog, int x, int y) {
  std::lock_guard lock(StateMutex());
  WindowObject* d = FindLocked(dialog);
  if (d == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return Hwnd::None;
  }
  // Later controls lie above earlier ones; a group box is a frame only, so a
  // control inside it wins.
  Hwnd found = Hwnd::None;
  bool foundFrame = false;
  for (Hwnd c : d->children) {
    WindowObject* o = FindLocked(c);
    if (o == nullptr || !o->visible) continue;
    const Rect& r = o->rect;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
      bool frame = o->kind == ControlKind::GroupBox;
      if (found == Hwnd::None || !frame || foundFrame) {
        found = c;
        foundFrame = frame;
      }
    }
  }
  return found == Hwnd::None ? dialog : found;
}

bool IsDialog(Hwnd window) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(window);
  return w != nullptr && w->type == WindowType::Dialog;
}

ControlKind GetControlKind(Hwnd control) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(control);
  return w == nullptr ? ControlKind::Static : w->kind;
}

uint32_t GetControlStyle(Hwnd control) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(control);
  return w == nullptr ? 0 : w->style;
}

int GetDialogName(Hwnd dialog, char* buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(dialog);
  if (w == nullptr || w->type != WindowType::Dialog) {
    platform::SetLastError(w == nullptr ? kErrorInvalidWindowHandle : kErrorWindowNotDialog);
    return 0;
  }
  return detail::CopyOut(w->name, buffer, size);
}

}  // namespace ui
