// A user's actions, with the notifications in the original's order.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/internal.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace ui {
namespace {

using detail::FindLocked;
using detail::StateMutex;
using detail::WindowObject;

// What a user can reach: an existing, enabled, visible control.
bool Reachable(Hwnd control, WindowObject* copy) {
  std::lock_guard lock(StateMutex());
  WindowObject* w = FindLocked(control);
  if (w == nullptr || w->type != detail::WindowType::Control || !w->enabled || !w->visible)
    return false;
  *copy = *w;
  return true;
}

// Unchecks the other radio buttons of the control's group: from the nearest
// group start at or before it to the next group start.
void UncheckGroup(Hwnd dialog, Hwnd control) {
  std::vector<Hwnd> others;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* d = FindLocked(dialog);
    if (d == nullptr) return;
    const auto& c = d->children;
    auto it = std::find(c.begin(), c.end(), control);
    if (it == c.end()) return;
    size_t at = static_cast<size_t>(it - c.begin());
    size_t first = at;
    while (first > 0) {
      WindowObject* o = FindLocked(c[first]);
      if (o != nullptr && (o->style & style::kGroup)) break;
      --first;
    }
    for (size_t i = first; i < c.size(); ++i) {
      WindowObject* o = FindLocked(c[i]);
      if (o == nullptr) continue;
      if (i > first && (o->style & style::kGroup)) break;
      if (c[i] != control && o->kind == ControlKind::RadioButton && o->check != kUnchecked)
        others.push_back(c[i]);
    }
  }
  for (Hwnd h : others) SendMessage(h, kBmSetCheck, kUnchecked, 0);
}

// A combo box's rectangle includes its dropped list: the click lands in
// the closed part, one row high.
constexpr int kComboClosedHeight = 12;

bool ClickThroughCapture(const WindowObject& w) {
  Hwnd capture = GetCapture();
  if (capture == Hwnd::None) return false;
  int height =
      w.kind == ControlKind::ComboBox ? std::min(w.rect.height, kComboClosedHeight) : w.rect.height;
  SendMessage(capture, kWmLButtonDown, 0,
              MakePoint(w.rect.x + w.rect.width / 2, w.rect.y + height / 2));
  return true;
}

}  // namespace

bool UserClick(Hwnd control) {
  WindowObject w;
  if (!Reachable(control, &w)) return false;
  if (ClickThroughCapture(w)) return true;
  switch (w.kind) {
    case ControlKind::PushButton:
      SetFocus(control);
      break;
    case ControlKind::CheckBox:
      SetFocus(control);
      if (w.style & style::kAuto) {
        int next = w.check == kUnchecked ? kChecked : kUnchecked;
        if ((w.style & style::kThreeState) && w.check == kChecked) next = kIndeterminate;
        SendMessage(control, kBmSetCheck, static_cast<WParam>(next), 0);
      }
      break;
    case ControlKind::RadioButton:
      SetFocus(control);
      if (w.style & style::kAuto) {
        SendMessage(control, kBmSetCheck, kChecked, 0);
        UncheckGroup(w.parent, control);
      }
      break;
    default:
      return false;  // no click notification for other kinds
  }
  detail::Notify(control, kButtonClicked);
  return true;
}

bool UserSelectItem(Hwnd control, int index) {
  WindowObject w;
  if (!Reachable(control, &w)) return false;
  if (w.kind != ControlKind::ListBox && w.kind != ControlKind::ComboBox) return false;
  if (index < 0 || index >= static_cast<int>(w.items.size())) return false;
  if (ClickThroughCapture(w)) return true;
  SetFocus(control);
  if (w.kind == ControlKind::ListBox) {
    if (w.style & (style::kMultipleSel | style::kExtendedSel)) {
      SetItemSelected(control, -1, false);
      SetItemSelected(control, index, true);
    } else {
      SetCurrentSelection(control, index);
    }
    if (w.style & style::kNotify) detail::Notify(control, kListSelChange);
    return true;
  }
  // Combo: the selection changes first and is announced while the text is
  // still the old one; the text follows once the notification is handled.
  {
    std::lock_guard lock(StateMutex());
    if (WindowObject* c = FindLocked(control)) c->current = index;
  }
  detail::NotifyChanged(control);
  detail::Notify(control, kComboSelChange);
  {
    std::lock_guard lock(StateMutex());
    WindowObject* c = FindLocked(control);
    if (c == nullptr) return true;
    if (c->current >= 0 && c->current < static_cast<int>(c->items.size())) {
      c->text = c->items[static_cast<size_t>(c->current)].text;
    }
  }
  detail::NotifyChanged(control);
  return true;
}

bool UserSelectItems(Hwnd list, std::span<const int> indexes) {
  WindowObject w;
  if (!Reachable(list, &w)) return false;
  if (w.kind != ControlKind::ListBox || !(w.style & (style::kMultipleSel | style::kExtendedSel)))
    return false;
  for (int i : indexes) {
    if (i < 0 || i >= static_cast<int>(w.items.size())) return false;
  }
  SetFocus(list);
  SetItemSelected(list, -1, false);
  for (int i : indexes) SetItemSelected(list, i, true);
  if (w.style & style::kNotify) detail::Notify(list, kListSelChange);
  return true;
}

bool UserDoubleClickItem(Hwnd list, int index) {
  if (GetControlKind(list) != ControlKind::ListBox || !UserSelectItem(list, index)) return false;
  if (GetControlStyle(list) & style::kNotify) detail::Notify(list, kListDoubleClick);
  return true;
}

bool UserTypeText(Hwnd control, const char* text) {
  WindowObject w;
  if (!Reachable(control, &w)) return false;
  bool edit = w.kind == ControlKind::Edit && !(w.style & style::kReadOnly);
  bool combo = w.kind == ControlKind::ComboBox && !(w.style & style::kDropDownList);
  if (!edit && !combo) return false;
  std::string typed = text ? text : "";
  size_t limit = static_cast<size_t>(w.textLimit == 0 ? detail::kDefaultTextLimit : w.textLimit);
  if (typed.size() > limit) typed.resize(limit);
  SetFocus(control);
  {
    std::lock_guard lock(StateMutex());
    WindowObject* c = FindLocked(control);
    if (c == nullptr) return false;
    c->text = typed;
    c->selStart = c->selEnd = static_cast<int>(typed.size());
  }
  detail::NotifyChanged(control);
  detail::Notify(control, edit ? kEditChange : kComboEditChange);
  return true;
}

bool UserPressKey(Hwnd dialog, DialogKey key) {
  if (!IsDialog(dialog)) return false;
  if (key == DialogKey::Help) {
    Hwnd focus = GetFocus();
    int id = GetParent(focus) == dialog ? GetDlgCtrlID(focus) : 0;
    if (id == 0) focus = Hwnd::None;
    SendMessage(dialog, kWmHelp, static_cast<WParam>(id), ToParam(focus));
    return true;
  }
  int id = key == DialogKey::Enter ? GetDefaultButton(dialog) : kIdCancel;
  Hwnd button = Hwnd::None;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* d = FindLocked(dialog);
    for (Hwnd c : d->children) {
      WindowObject* o = FindLocked(c);
      if (o != nullptr && o->id == id) {
        if (!o->enabled) return false;
        button = c;
        break;
      }
    }
  }
  SendMessage(dialog, kWmCommand, MakeCommand(id, kButtonClicked), ToParam(button));
  return true;
}

bool UserClose(Hwnd window) {
  if (!IsWindow(window)) return false;
  SendMessage(window, kWmClose, 0, 0);
  return true;
}

bool UserFocus(Hwnd control) {
  WindowObject w;
  if (!Reachable(control, &w)) return false;
  SetFocus(control);
  return true;
}

bool UserMenuCommand(Hwnd window, uint32_t id) {
  Menu menu = GetWindowMenu(window);
  if (menu == Menu::None) return false;
  uint32_t state = GetMenuState(menu, id, menu_flags::kByCommand);
  if (state == 0xFFFFFFFFu ||
      (state & (menu_flags::kGrayed | menu_flags::kDisabled | menu_flags::kPopup)))
    return false;
  SendMessage(window, kWmCommand, MakeCommand(static_cast<int>(id), 0), 0);
  return true;
}

}  // namespace ui
