// Showing the model's state in the widgets: one function per kind of
// control, chosen from a table, each changing only what changed.
#include <algorithm>

#include "ui/controls.h"
#include "ui/terminal/dialog_view.h"
#include "ui/terminal/dialog_widgets.h"
#include "ui/terminal/layout.h"
#include "ui/terminal/terminal.h"

namespace ui::terminal {

using namespace dialog_widgets;

namespace {

// What a list line shows.
std::string ListLine(const ControlSlot& slot, const ControlInfo& info, const std::string& text) {
  std::vector<int> stops;
  if (slot.style & style::kUseTabStops) stops = info.tabStops;
  return ExpandTabs(text, stops);
}

bool SameItems(const std::vector<ItemInfo>& a, const std::vector<ItemInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text) return false;
  }
  return true;
}

// What a kind's function is given: the widget, the slot it belongs to, the
// state to show and the one shown before; `first` when nothing is shown yet.
struct SyncArgs {
  fc::FWidget* widget;
  const ControlSlot& slot;
  const ControlInfo& info;
  const ControlInfo& old;
  bool first;
};

void SyncPushButton(const SyncArgs& a) {
  auto* b = static_cast<fc::FButton*>(a.widget);
  if (a.first || a.info.text != a.old.text || a.info.isDefault != a.old.isDefault) {
    // The default button is marked, room permitting.
    std::string label = a.info.text;
    if (a.info.isDefault && ShownWidth(label) + 2 <= a.slot.cells.width) label = "<" + label + ">";
    b->setText(Text(label));
  }
}

// A toggle's text: the first line on the box, the rest below it when it
// has the rows for them.
void SetToggleText(fc::FToggleButton* toggle, const SyncArgs& a) {
  if (!a.slot.more) {
    toggle->setText(Text(a.info.text));
    return;
  }
  std::vector<std::string> lines = WrapText(a.info.text, a.slot.cells.width - 4, a.slot.cells.height);
  toggle->setText(Text(lines.empty() ? std::string() : lines.front()));
  std::string rest;
  for (size_t i = 1; i < lines.size(); ++i) rest += (i > 1 ? "\n" : "") + StripMnemonic(lines[i]);
  a.slot.more->setText(Text(rest));
}

void SyncCheckBox(const SyncArgs& a) {
  auto* c = static_cast<TriStateBox*>(a.widget);
  if (a.first || a.info.text != a.old.text) SetToggleText(c, a);
  int state = a.info.check;
  if (!(a.slot.style & style::kThreeState) && state == kIndeterminate) state = kChecked;
  c->SetState(state);
}

void SyncRadioButton(const SyncArgs& a) {
  auto* r = static_cast<fc::FRadioButton*>(a.widget);
  if (a.first || a.info.text != a.old.text) SetToggleText(r, a);
  r->setChecked(a.info.check != kUnchecked);
}

void SyncGroupBox(const SyncArgs& a) {
  if (!a.first && a.info.text == a.old.text) return;
  if (auto* g = dynamic_cast<fc::FButtonGroup*>(a.widget)) {
    g->setText(Text(a.info.text));
  } else {
    static_cast<fc::FLabel*>(a.widget)->setText(Text("[ " + a.info.text + " ]"));
  }
}

void SyncStatic(const SyncArgs& a) {
  if (!a.first && a.info.text == a.old.text) return;
  std::vector<std::string> lines = WrapText(a.info.text, a.slot.cells.width, a.slot.cells.height);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  static_cast<fc::FLabel*>(a.widget)->setText(Text(text));
}

void SyncIcon(const SyncArgs& a) {
  if (a.first) static_cast<fc::FLabel*>(a.widget)->setText(Text("[*]"));
}

void SyncEdit(const SyncArgs& a) {
  auto* e = static_cast<fc::FLineEdit*>(a.widget);
  int limit = a.info.textLimit > 0 ? a.info.textLimit : 32767;
  if (a.first || a.info.textLimit != a.old.textLimit) e->setMaxLength(static_cast<size_t>(limit));
  e->setReadOnly((a.slot.style & style::kReadOnly) != 0);
  if (a.first || Str(e->getText()) != a.info.text) e->setText(Text(a.info.text));
}

void SyncListBox(const SyncArgs& a) {
  auto* l = static_cast<fc::FListBox*>(a.widget);
  const ControlInfo& info = a.info;
  const ControlInfo& old = a.old;
  bool rebuilt = false;
  if (a.first || !SameItems(info.items, old.items) || info.tabStops != old.tabStops) {
    l->clear();
    for (const ItemInfo& item : info.items) l->insert(Text(ListLine(a.slot, info, item.text)));
    rebuilt = true;
  }
  bool multiple = (a.slot.style & (style::kMultipleSel | style::kExtendedSel)) != 0;
  size_t count = l->getCount();
  if (multiple) {
    for (size_t i = 0; i < info.items.size() && i < count; ++i) {
      bool selected = info.items[i].selected;
      if (l->isSelected(i + 1) != selected) {
        if (selected) {
          l->selectItem(i + 1);
        } else {
          l->unselectItem(i + 1);
        }
      }
    }
  }
  // The caret follows the model when the program moved it; the user's
  // own moves (a multiple-selection list's caret) stay.
  if (count > 0 && info.currentSelection >= 0 &&
      static_cast<size_t>(info.currentSelection) < count &&
      (rebuilt || info.currentSelection != old.currentSelection) &&
      l->currentItem() != static_cast<size_t>(info.currentSelection) + 1)
    l->setCurrentItem(static_cast<size_t>(info.currentSelection) + 1);
}

void SyncComboBox(const SyncArgs& a) {
  auto* c = static_cast<fc::FComboBox*>(a.widget);
  const ControlInfo& info = a.info;
  bool rebuilt = false;
  if (a.first || !SameItems(info.items, a.old.items)) {
    c->clear();
    for (const ItemInfo& item : info.items) c->insert(Text(item.text));
    // The template's height includes the dropped list. FINAL CUT caps the
    // number of rows at the items held when it is set, so it is set again
    // whenever the items change: set on the empty box it drops an empty list.
    c->setMaxVisibleItems(static_cast<size_t>(std::clamp(a.slot.cells.height - 1, 3, 12)));
    rebuilt = true;
  }
  fc::FListBox* list = ComboList(c);
  if (info.currentSelection >= 0 && static_cast<size_t>(info.currentSelection) < c->getCount() &&
      (rebuilt || list == nullptr ||
       list->currentItem() != static_cast<size_t>(info.currentSelection) + 1))
    c->setCurrentItem(static_cast<size_t>(info.currentSelection) + 1);
  if (a.slot.style & style::kDropDownList) {
    // The field shows the selected item (FINAL CUT leaves it alone when the
    // list already stood on that row), or nothing.
    int at = info.currentSelection;
    std::string shown = at >= 0 && static_cast<size_t>(at) < info.items.size()
                            ? info.items[static_cast<size_t>(at)].text
                            : std::string();
    if (Str(c->getText()) != shown) c->setText(Text(shown));
  } else if (a.first || Str(c->getText()) != info.text) {
    c->setText(Text(info.text));
  }
}

struct KindSync {
  ControlKind kind;
  void (*sync)(const SyncArgs&);
};

constexpr KindSync kKindSyncs[] = {
    {ControlKind::PushButton, SyncPushButton}, {ControlKind::CheckBox, SyncCheckBox},
    {ControlKind::RadioButton, SyncRadioButton}, {ControlKind::GroupBox, SyncGroupBox},
    {ControlKind::Static, SyncStatic},         {ControlKind::Icon, SyncIcon},
    {ControlKind::Edit, SyncEdit},             {ControlKind::ListBox, SyncListBox},
    {ControlKind::ComboBox, SyncComboBox},
};

}  // namespace

void DialogView::SyncControl(ControlSlot& slot, const ControlInfo& info, bool force) {
  fc::FWidget* w = slot.widget;
  if (w == nullptr) return;
  const ControlInfo& old = slot.shown;
  bool first = force || !slot.everShown;
  for (const KindSync& k : kKindSyncs) {
    if (k.kind == slot.kind) k.sync({w, slot, info, old, first});
  }
  for (fc::FWidget* part : {w, static_cast<fc::FWidget*>(slot.more)}) {
    if (part == nullptr) continue;
    if (first || info.enabled != old.enabled) part->setEnable(info.enabled);
    if (first || info.visible != old.visible) {
      if (info.visible) {
        if (!first) part->show();
      } else {
        part->hide();
      }
    }
  }
  // The focus goes where the model has it, unless a window above this
  // dialog (a message box) has the keyboard.
  if (info.focused && info.enabled && info.visible && !HasFocusWithin(w) && TakesFocus(slot.kind) &&
      renderer_->IsActive(this)) {
    fc::FWidget* before = fc::FWidget::getFocusWidget();
    w->setFocus();
    // Keys read in one go all go to the widget that had the focus when they
    // were read; those after a focus change belong to the new one.
    fc::FApplication::setKeyboardWidget(fc::FWidget::getFocusWidget());
    // Typing goes after the text, as into a field whose text is selected.
    fc::FLineEdit* edit = nullptr;
    if (slot.kind == ControlKind::Edit) edit = static_cast<fc::FLineEdit*>(w);
    if (slot.kind == ControlKind::ComboBox) edit = ComboInput(static_cast<fc::FComboBox*>(w));
    if (edit != nullptr) edit->setCursorPosition(edit->getText().getLength());
    if (before != nullptr && before != w) before->redraw();
  }
  slot.shown = info;
  slot.everShown = true;
}

void DialogView::Sync() {
  if (!built_) return;
  DialogInfo info;
  if (!GetDialogInfo(dialog_, &info)) return;
  dirty_ = false;
  syncing_ = true;
  if (info.title != title_) {
    title_ = info.title;
    setText(Text(title_));
  }
  for (size_t i = 0; i < slots_.size() && i < info.controls.size(); ++i)
    SyncControl(slots_[i], info.controls[i], false);
  syncing_ = false;
  for (size_t i = 0; i < slots_.size() && i < info.controls.size(); ++i) {
    if (info.controls[i].focused) ScrollIntoView(static_cast<int>(i));
  }
  if (isShown()) redraw();
}

}  // namespace ui::terminal
