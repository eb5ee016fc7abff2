// The dialog's keyboard: Tab order, Enter, Escape and F1, arrows within a
// group, as the original's dialog manager handles them.
#include "ui/input.h"
#include "ui/terminal/dialog_view.h"
#include "ui/terminal/dialog_widgets.h"

namespace ui::terminal {

using namespace dialog_widgets;

bool DialogView::Focusable(const ControlSlot& slot, const ControlInfo& info) const {
  return TakesFocus(slot.kind) && info.enabled && info.visible;
}

bool DialogView::FocusSlot(int index) {
  if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return false;
  ControlSlot& slot = slots_[static_cast<size_t>(index)];
  if (!UserFocus(slot.window)) return false;
  AfterAction();
  return true;
}

bool DialogView::MoveFocus(int index, int direction) {
  DialogInfo info;
  if (!GetDialogInfo(dialog_, &info) || info.controls.size() != slots_.size()) return true;
  int n = static_cast<int>(slots_.size());
  for (int step = 1; step <= n; ++step) {
    int j = ((index + direction * step) % n + n) % n;
    if (index < 0) j = direction > 0 ? step - 1 : n - step;
    const ControlSlot& s = slots_[static_cast<size_t>(j)];
    const ControlInfo& c = info.controls[static_cast<size_t>(j)];
    if (!(s.style & style::kTabStop) || !Focusable(s, c)) continue;
    // Tabbing into a group of radio buttons lands on its checked one.
    if (s.kind == ControlKind::RadioButton) {
      for (int k = 0; k < n; ++k) {
        const ControlSlot& r = slots_[static_cast<size_t>(k)];
        const ControlInfo& rc = info.controls[static_cast<size_t>(k)];
        if (r.group == s.group && r.kind == ControlKind::RadioButton && rc.check != kUnchecked &&
            Focusable(r, rc)) {
          j = k;
          break;
        }
      }
    }
    FocusSlot(j);
    return true;
  }
  return true;
}

bool DialogView::MoveInGroup(int index, int direction) {
  DialogInfo info;
  if (!GetDialogInfo(dialog_, &info) || info.controls.size() != slots_.size()) return true;
  int n = static_cast<int>(slots_.size());
  int group = slots_[static_cast<size_t>(index)].group;
  for (int step = 1; step < n; ++step) {
    int j = ((index + direction * step) % n + n) % n;
    const ControlSlot& s = slots_[static_cast<size_t>(j)];
    if (s.group != group || !Focusable(s, info.controls[static_cast<size_t>(j)])) continue;
    if (s.kind != ControlKind::PushButton && s.kind != ControlKind::CheckBox &&
        s.kind != ControlKind::RadioButton)
      continue;
    Hwnd target = s.window;
    bool check = s.kind == ControlKind::RadioButton && (s.style & style::kAuto);
    FocusSlot(j);
    // An arrow key onto an automatic radio button checks it.
    if (check && IsWindow(target)) {
      UserClick(target);
      AfterAction();
    }
    return true;
  }
  return true;
}

bool DialogView::DropDownOpen(int index) const {
  const ControlSlot& slot = slots_[static_cast<size_t>(index)];
  if (slot.kind != ControlKind::ComboBox || slot.widget == nullptr) return false;
  fc::FDropDownListBox* window = ComboDropDown(slot.widget);
  return window != nullptr && window->isShown();
}

bool DialogView::HandleKey(int index, fc::FKeyEvent* event) {
  if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return false;
  const ControlSlot& slot = slots_[static_cast<size_t>(index)];
  fc::FKey key = event->key();
  switch (key) {
    case fc::FKey::Tab:
      event->accept();
      MoveFocus(index, +1);
      return true;
    case fc::FKey::Back_tab:
      event->accept();
      MoveFocus(index, -1);
      return true;
    case fc::FKey::F1:
      event->accept();
      UserPressKey(dialog_, DialogKey::Help);
      AfterAction();
      return true;
    case fc::FKey::Escape:
    case fc::FKey::Escape_mintty:
      if (DropDownOpen(index)) return false;
      event->accept();
      UserPressKey(dialog_, DialogKey::Escape);
      AfterAction();
      return true;
    case fc::FKey::Return:
    case fc::FKey::Enter:
      // A push button with the focus takes Enter itself; elsewhere Enter is
      // the default button's.
      if (slot.kind == ControlKind::PushButton || DropDownOpen(index)) return false;
      event->accept();
      UserPressKey(dialog_, DialogKey::Enter);
      AfterAction();
      return true;
    case fc::FKey::Down:
      // From no selection Down picks the first item; FINAL CUT's list
      // always stands on a row and would go on to the second.
      if (slot.kind == ControlKind::ComboBox && !DropDownOpen(index) && slot.shown.currentSelection < 0 &&
          !slot.shown.items.empty()) {
        event->accept();
        UserSelectItem(slot.window, 0);
        MarkDirty();
        AfterAction();
        return true;
      }
      [[fallthrough]];
    case fc::FKey::Up:
    case fc::FKey::Left:
    case fc::FKey::Right:
      if (slot.kind != ControlKind::PushButton && slot.kind != ControlKind::CheckBox &&
          slot.kind != ControlKind::RadioButton)
        return false;
      event->accept();
      MoveInGroup(index, key == fc::FKey::Up || key == fc::FKey::Left ? -1 : +1);
      return true;
    default:
      return false;
  }
}

void DialogView::onKeyPress(fc::FKeyEvent* event) {
  // Keys no control took: the dialog's own.
  fc::FKey key = event->key();
  if (key == fc::FKey::Escape || key == fc::FKey::Escape_mintty) {
    event->accept();
    UserPressKey(dialog_, DialogKey::Escape);
    AfterAction();
    return;
  }
  if (key == fc::FKey::Return || key == fc::FKey::Enter) {
    event->accept();
    UserPressKey(dialog_, DialogKey::Enter);
    AfterAction();
    return;
  }
  if (key == fc::FKey::Tab || key == fc::FKey::Back_tab) {
    event->accept();
    MoveFocus(-1, key == fc::FKey::Tab ? +1 : -1);
    return;
  }
  if (key == fc::FKey::F1) {
    event->accept();
    UserPressKey(dialog_, DialogKey::Help);
    AfterAction();
    return;
  }
  fc::FDialog::onKeyPress(event);
}

}  // namespace ui::terminal
