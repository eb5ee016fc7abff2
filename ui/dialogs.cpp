// Modal dialogs: creation from templates, the nested loop, the result.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/status.h"
#include "ui/dialog.h"
#include "ui/internal.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/window.h"

namespace ui {
namespace {

std::atomic<Renderer*> currentRenderer{nullptr};

// Open modal dialogs, innermost last; under the state lock.
std::vector<Hwnd>& OpenDialogs() {
  static std::vector<Hwnd> open;
  return open;
}

// Builds the dialog and its controls; returns the dialog and the control
// that gets the focus (the first enabled, visible tab stop).
Hwnd CreateFromTemplate(const DialogTemplate& t, Hwnd owner, DialogProc proc, Hwnd* firstTab) {
  auto me = detail::CurrentQueue();
  auto d = std::make_unique<detail::WindowObject>();
  d->type = detail::WindowType::Dialog;
  d->thread = me;
  d->dialogProc = proc;
  d->parent = owner;
  d->text = t.title ? t.title : "";
  d->rect = t.rect;
  d->name = detail::NameOf(t.name);
  *firstTab = Hwnd::None;
  std::lock_guard lock(detail::StateMutex());
  Hwnd dialog = detail::AddLocked(std::move(d));
  bool haveDefault = false;
  for (const ControlTemplate& c : t.controls) {
    auto o = std::make_unique<detail::WindowObject>();
    o->type = detail::WindowType::Control;
    o->thread = me;
    o->parent = dialog;
    o->id = c.id;
    o->kind = c.kind;
    o->style = c.style;
    o->rect = c.rect;
    o->enabled = !(c.style & style::kDisabled);
    o->visible = !(c.style & style::kHidden);
    o->textLimit = c.textLimit;
    // A list or combo has items, not a caption.
    if (c.kind != ControlKind::ListBox && c.kind != ControlKind::ComboBox)
      o->text = c.text ? c.text : "";
    bool tab = (c.style & style::kTabStop) && o->enabled && o->visible;
    Hwnd h = detail::AddLocked(std::move(o));
    detail::FindLocked(dialog)->children.push_back(h);
    if (tab && *firstTab == Hwnd::None) *firstTab = h;
    if (!haveDefault && c.kind == ControlKind::PushButton && (c.style & style::kDefault)) {
      detail::FindLocked(dialog)->defaultId = c.id;
      haveDefault = true;
    }
  }
  return dialog;
}

}  // namespace

Renderer* SetRenderer(Renderer* renderer) { return currentRenderer.exchange(renderer); }
Renderer* GetRenderer() { return currentRenderer.load(); }

intptr_t DialogBoxParam(Module module, ResourceName name, Hwnd owner, DialogProc proc,
                        LParam param) {
  const DialogTemplate* t = FindDialogTemplate(module, name);
  if (t == nullptr) {
    platform::SetLastError(kErrorResourceNameNotFound);
    return -1;
  }
  Renderer* renderer = GetRenderer();
  if (renderer == nullptr) {
    platform::SetLastError(kErrorNoInteractiveRenderer);
    return -1;
  }
  Hwnd previousFocus = GetFocus();
  Hwnd firstTab;
  Hwnd dialog = CreateFromTemplate(*t, owner, proc, &firstTab);
  {
    std::lock_guard lock(detail::StateMutex());
    OpenDialogs().push_back(dialog);
  }
  renderer->DialogCreated(dialog);
  if (detail::Dispatch(dialog, kWmInitDialog, static_cast<WParam>(firstTab), param) != 0 &&
      firstTab != Hwnd::None && IsWindow(firstTab)) {
    SetFocus(firstTab);
  }
  if (!IsDialogEnded(dialog)) {
    {
      std::lock_guard lock(detail::StateMutex());
      if (detail::WindowObject* d = detail::FindLocked(dialog)) d->shown = true;
    }
    renderer->DialogShown(dialog);
    renderer->RunModal(dialog);
  }
  intptr_t result = -1;
  {
    std::lock_guard lock(detail::StateMutex());
    if (detail::WindowObject* d = detail::FindLocked(dialog)) {
      if (d->ended) result = d->result;
      d->ended = true;  // a renderer that gave up leaves it ended with -1
    }
  }
  renderer->DialogDestroyed(dialog, result);
  detail::Dispatch(dialog, kWmDestroy, 0, 0);
  {
    std::lock_guard lock(detail::StateMutex());
    std::erase(OpenDialogs(), dialog);
    detail::EraseLocked(dialog);
  }
  if (previousFocus != Hwnd::None && IsWindow(previousFocus)) SetFocus(previousFocus);
  return result;
}

bool EndDialog(Hwnd dialog, intptr_t result) {
  std::shared_ptr<detail::ThreadQueue> thread;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* d = detail::FindLocked(dialog);
    if (d == nullptr || d->type != detail::WindowType::Dialog) {
      platform::SetLastError(d == nullptr ? kErrorInvalidWindowHandle : kErrorWindowNotDialog);
      return false;
    }
    if (!d->ended) {
      d->ended = true;
      d->result = result;
    }
    thread = d->thread;
  }
  detail::Wake(thread);
  return true;
}

bool IsDialogEnded(Hwnd dialog) {
  std::lock_guard lock(detail::StateMutex());
  detail::WindowObject* d = detail::FindLocked(dialog);
  return d == nullptr || d->ended;
}

bool SetDefaultButton(Hwnd dialog, int id) {
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* d = detail::FindLocked(dialog);
    if (d == nullptr || d->type != detail::WindowType::Dialog) {
      platform::SetLastError(d == nullptr ? kErrorInvalidWindowHandle : kErrorWindowNotDialog);
      return false;
    }
    d->defaultId = id;
  }
  detail::NotifyChanged(dialog);
  return true;
}

int GetDefaultButton(Hwnd dialog) {
  std::lock_guard lock(detail::StateMutex());
  detail::WindowObject* d = detail::FindLocked(dialog);
  return d == nullptr ? 0 : d->defaultId;
}

int GetOpenDialogs(Hwnd* dialogs, int capacity) {
  std::lock_guard lock(detail::StateMutex());
  const auto& open = OpenDialogs();
  for (int i = 0; i < capacity && i < static_cast<int>(open.size()); ++i)
    dialogs[i] = open[static_cast<size_t>(i)];
  return static_cast<int>(open.size());
}

}  // namespace ui
