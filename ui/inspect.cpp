// Snapshots of windows for renderers and tests.
#include <mutex>

#include "platform/status.h"
#include "ui/inspect.h"
#include "ui/internal.h"

namespace ui {

using detail::FindLocked;
using detail::StateMutex;
using detail::WindowObject;

namespace {
void FillControlLocked(const WindowObject& o, ControlInfo* info) {
  info->window = o.handle;
  info->id = o.id;
  info->kind = o.kind;
  info->style = o.style;
  info->rect = o.rect;
  info->text = o.text;
  info->enabled = o.enabled;
  info->visible = o.visible;
  info->focused = o.thread && o.thread->focus == o.handle;
  const WindowObject* d = FindLocked(o.parent);
  info->isDefault = d != nullptr && o.kind == ControlKind::PushButton && d->defaultId == o.id;
  info->check = o.check;
  info->items.clear();
  for (const detail::Item& i : o.items) info->items.push_back({i.text, i.data, i.selected});
  info->currentSelection = o.current;
  info->tabStops = o.tabStops;
  info->horizontalExtent = o.horizontalExtent;
  info->textLimit = o.textLimit;
  info->editSelStart = o.selStart;
  info->editSelEnd = o.selEnd;
  info->font = o.font;
}
}  // namespace

bool GetControlInfo(Hwnd control, ControlInfo* info) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(control);
  if (w == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  FillControlLocked(*w, info);
  return true;
}

bool GetDialogInfo(Hwnd dialog, DialogInfo* info) {
  std::lock_guard lock(StateMutex());
  WindowObject* d = FindLocked(dialog);
  if (d == nullptr) {
    platform::SetLastError(kErrorInvalidWindowHandle);
    return false;
  }
  info->window = dialog;
  info->name = d->name;
  info->title = d->text;
  info->rect = d->rect;
  info->owner = d->parent;
  info->ended = d->ended;
  info->result = d->result;
  info->defaultButton = d->defaultId;
  info->controls.clear();
  for (Hwnd c : d->children) {
    if (WindowObject* o = FindLocked(c)) {
      info->controls.emplace_back();
      FillControlLocked(*o, &info->controls.back());
    }
  }
  return true;
}

const ControlInfo* FindControl(const DialogInfo& dialog, int id) {
  for (const ControlInfo& c : dialog.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

}  // namespace ui
