#include "ui/terminal/dialog_view.h"

#include <algorithm>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/terminal/terminal.h"
#include "ui/window.h"

namespace ui::terminal {

namespace fc = finalcut;

namespace {

// Whether the keyboard focus is on the widget or inside it (a combo box
// hands its focus to its edit field).
bool HasFocusWithin(const fc::FWidget* widget) {
  for (fc::FWidget* w = fc::FWidget::getFocusWidget(); w != nullptr; w = w->getParentWidget()) {
    if (w == widget) return true;
  }
  return false;
}

// Every control widget is a FINAL CUT widget that hands the dialog's keys
// (Tab order, Enter, Escape, arrows in a group) and focus changes to the
// dialog, which carries them out as the original's dialog manager does.
template <class Base>
class Control : public Base {
 public:
  Control(DialogView* view, int index, fc::FWidget* parent) : Base(parent), view_(view), index_(index) {}

  void onKeyPress(fc::FKeyEvent* event) override {
    // Keys that arrived together all come to the widget that had the focus
    // when they were read; those after a focus change belong to the new one.
    fc::FWidget* focus = fc::FWidget::getFocusWidget();
    if (focus != nullptr && !HasFocusWithin(this) && !forwarding_) {
      forwarding_ = true;
      // As FINAL CUT itself would: a key the focused widget leaves (the
      // edit field inside a combo box does not take Tab or Enter) goes on
      // to the widgets around it, up to the dialog's own controls.
      for (fc::FWidget* w = focus; w != nullptr && dynamic_cast<DialogView*>(w) == nullptr;
           w = w->getParentWidget()) {
        fc::FApplication::sendEvent(w, event);
        if (event->isAccepted() || fc::FWidget::getFocusWidget() != focus) break;
      }
      forwarding_ = false;
      // A key the focused widget did not use (an Alt+letter of a menu or
      // button) goes on to the accelerators.
      if (event->isAccepted() || fc::FWidget::getFocusWidget() != focus) {
        event->accept();
      } else {
        event->ignore();
      }
      return;
    }
    if (view_->HandleKey(index_, event)) return;
    Base::onKeyPress(event);
  }
  void onFocusIn(fc::FFocusEvent* event) override {
    Base::onFocusIn(event);
    view_->FocusedByUser(index_);
  }

 protected:
  bool focusNextChild() override { return view_->MoveFocus(index_, +1); }
  bool focusPrevChild() override { return view_->MoveFocus(index_, -1); }

  DialogView* view_;
  int index_;
  bool forwarding_ = false;
};

// A check box with the third state: FINAL CUT's box shows checked and
// unchecked; the indeterminate state is shown as "[-]" over the empty box.
class TriStateBox : public Control<fc::FCheckBox> {
 public:
  using Control::Control;
  void SetState(int state) {
    state_ = state;
    setChecked(state == kChecked);
  }
  int state() const { return state_; }
  void redraw() override {
    Control::redraw();
    if (state_ != kIndeterminate || !isShown()) return;
    setColor();
    if (!isEnabled()) setColor(getColorTheme()->label_inactive_fg, getBackgroundColor());
    print() << fc::FPoint{2, 1} << L'-';
  }

 private:
  int state_ = 0;
};

fc::FString Text(const std::string& text) { return fc::FString{text}; }
std::string Str(const fc::FString& text) { return text.toString(); }

// The FListBox inside a combo's drop-down window, to read its current item.
fc::FListBox* ComboList(fc::FComboBox* combo) {
  for (auto* child : combo->getChildren()) {
    auto* window = dynamic_cast<fc::FDropDownListBox*>(child);
    if (window == nullptr) continue;
    for (auto* inner : window->getChildren()) {
      if (auto* list = dynamic_cast<fc::FListBox*>(inner)) return list;
    }
  }
  return nullptr;
}

fc::FLineEdit* ComboInput(fc::FComboBox* combo) {
  for (auto* child : combo->getChildren()) {
    if (auto* edit = dynamic_cast<fc::FLineEdit*>(child)) return edit;
  }
  return nullptr;
}

bool Contains(const CellRect& outer, const CellRect& inner) {
  return inner.x > outer.x && inner.y > outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::Static && kind != ControlKind::GroupBox && kind != ControlKind::Icon;
}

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

}  // namespace

DialogView::DialogView(TerminalRenderer* renderer, Hwnd dialog, fc::FWidget* parent)
    : fc::FDialog(parent), renderer_(renderer), dialog_(dialog) {}

DialogView::~DialogView() {
  // Last made, first gone: a label hears of its mnemonic's target going
  // away, so the target must go while the label still exists; boxes last.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
      bool box = it->kind == ControlKind::GroupBox;
      if (it->widget == nullptr || box != (pass == 1)) continue;
      delete it->widget;
      it->widget = nullptr;
    }
  }
}

void DialogView::Build() {
  DialogInfo info;
  if (!GetDialogInfo(dialog_, &info)) return;
  title_ = info.title;
  setText(Text(title_));
  setResizeable(false);
  setMinimizable(false);
  slots_.clear();
  int group = 0;
  for (const ControlInfo& c : info.controls) {
    ControlSlot slot;
    slot.window = c.window;
    slot.id = c.id;
    slot.kind = c.kind;
    slot.style = c.style;
    slot.cells = ToCells(c.rect);
    if (slots_.empty() || (c.style & style::kGroup)) ++group;
    slot.group = group;
    slots_.push_back(slot);
  }
  Layout(info);
  // A control lies in the smallest group box around it, so that it is drawn
  // inside the box and gets the box's clicks. A dialog too big for the
  // terminal scrolls, and FINAL CUT's boxes cannot lie in a scrolling view:
  // there a box is its caption only.
  for (size_t i = 0; i < slots_.size() && scroll_ == nullptr; ++i) {
    if (slots_[i].kind == ControlKind::GroupBox) continue;
    int best = -1;
    for (size_t b = 0; b < slots_.size(); ++b) {
      if (slots_[b].kind != ControlKind::GroupBox || !Contains(slots_[b].cells, slots_[i].cells)) continue;
      if (best < 0 || slots_[b].cells.width * slots_[b].cells.height <
                          slots_[static_cast<size_t>(best)].cells.width * slots_[static_cast<size_t>(best)].cells.height)
        best = static_cast<int>(b);
    }
    slots_[i].box = best;
  }
  // Boxes first: their controls are made inside them.
  fc::FWidget* client = scroll_ != nullptr ? static_cast<fc::FWidget*>(scroll_) : this;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].kind == ControlKind::GroupBox) slots_[i].widget = MakeWidget(static_cast<int>(i), client);
  }
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].kind == ControlKind::GroupBox) continue;
    fc::FWidget* parent = client;
    if (slots_[i].box >= 0) parent = slots_[static_cast<size_t>(slots_[i].box)].widget;
    slots_[i].widget = MakeWidget(static_cast<int>(i), parent);
  }
  ConnectLabels();
  built_ = true;
  syncing_ = true;
  for (size_t i = 0; i < slots_.size() && i < info.controls.size(); ++i) SyncControl(slots_[i], info.controls[i], true);
  syncing_ = false;
  dirty_ = false;
}

void DialogView::Layout(const DialogInfo& info) {
  CellRect client = DialogClientCells(info.rect);
  // The controls' own extent, in case the template is smaller than them.
  for (const ControlSlot& s : slots_) {
    client.width = std::max(client.width, s.cells.x + s.cells.width);
    client.height = std::max(client.height, s.cells.y + s.cells.height);
  }
  int termWidth = static_cast<int>(getDesktopWidth());
  int termHeight = static_cast<int>(getDesktopHeight());
  setBorder(true);
  int width = client.width + getLeftPadding() + getRightPadding();
  int height = client.height + getTopPadding() + getBottomPadding();
  if (width > termWidth || height > termHeight) {
    // Without the frame a little more fits; what still does not fit
    // scrolls.
    setBorder(false);
    width = client.width + getLeftPadding() + getRightPadding();
    height = client.height + getTopPadding() + getBottomPadding();
  }
  oversize_ = width > termWidth || height > termHeight;
  if (oversize_) {
    width = std::min(width, termWidth);
    height = std::min(height, termHeight);
  }
  int x = std::max(1, (termWidth - width) / 2 + 1);
  int y = std::max(1, (termHeight - height) / 2 + 1);
  setGeometry(fc::FPoint{x, y}, fc::FSize{static_cast<size_t>(width), static_cast<size_t>(height)}, false);
  if (oversize_) {
    scroll_ = new fc::FScrollView(this);
    scroll_->unsetBorder();
    size_t viewWidth = static_cast<size_t>(std::max(1, width - getLeftPadding() - getRightPadding()));
    size_t viewHeight = static_cast<size_t>(std::max(1, height - getTopPadding() - getBottomPadding()));
    scroll_->setGeometry(fc::FPoint{1, 1}, fc::FSize{viewWidth, viewHeight}, false);
    scroll_->setScrollSize(fc::FSize{static_cast<size_t>(client.width), static_cast<size_t>(client.height)});
  }
}

fc::FWidget* DialogView::MakeWidget(int index, fc::FWidget* parent) {
  ControlSlot& slot = slots_[static_cast<size_t>(index)];
  CellRect at = slot.cells;
  if (slot.box >= 0) {
    const ControlSlot& box = slots_[static_cast<size_t>(slot.box)];
    at.x -= box.cells.x + box.widget->getLeftPadding();
    at.y -= box.cells.y + box.widget->getTopPadding();
    at.x = std::max(at.x, 0);
    at.y = std::max(at.y, 0);
  }
  fc::FPoint pos{at.x + 1, at.y + 1};
  auto size = [&](int w, int h) { return fc::FSize{static_cast<size_t>(std::max(w, 1)), static_cast<size_t>(std::max(h, 1))}; };
  fc::FWidget* widget = nullptr;
  switch (slot.kind) {
    case ControlKind::PushButton: {
      auto* b = new Control<fc::FButton>(this, index, parent);
      b->setShadow(false);
      b->setGeometry(pos, size(at.width, 1));
      b->addCallback("clicked", [this, index] { Clicked(index); });
      widget = b;
      break;
    }
    case ControlKind::CheckBox: {
      auto* c = new TriStateBox(this, index, parent);
      c->setGeometry(pos, size(at.width, 1));
      c->addCallback("clicked", [this, index] { Clicked(index); });
      widget = c;
      break;
    }
    case ControlKind::RadioButton: {
      auto* r = new Control<fc::FRadioButton>(this, index, parent);
      r->setGeometry(pos, size(at.width, 1));
      r->addCallback("clicked", [this, index] { Clicked(index); });
      widget = r;
      break;
    }
    case ControlKind::GroupBox: {
      if (scroll_ != nullptr) {
        auto* caption = new fc::FLabel(parent);
        caption->setGeometry(pos, size(at.width, 1));
        widget = caption;
        break;
      }
      auto* g = new fc::FButtonGroup(parent);
      g->setGeometry(pos, size(at.width, std::max(at.height, 2)));
      widget = g;
      break;
    }
    case ControlKind::Static:
    case ControlKind::Icon: {
      auto* l = new fc::FLabel(parent);
      l->setGeometry(pos, size(at.width, at.height));
      widget = l;
      break;
    }
    case ControlKind::Edit: {
      auto* e = new Control<fc::FLineEdit>(this, index, parent);
      e->setShadow(false);
      e->setGeometry(pos, size(at.width, 1));
      if (slot.style & style::kPassword) e->setInputType(fc::FLineEdit::InputType::Password);
      e->addCallback("changed", [this, index, e] { Typed(index, Str(e->getText())); });
      widget = e;
      break;
    }
    case ControlKind::ListBox: {
      auto* l = new Control<fc::FListBox>(this, index, parent);
      l->setGeometry(pos, size(at.width, std::max(at.height, 3)));
      if (slot.style & (style::kMultipleSel | style::kExtendedSel)) l->setMultiSelection();
      l->addCallback("row-changed", [this, index] { ListChanged(index); });
      l->addCallback("row-selected", [this, index] { ListChanged(index); });
      l->addCallback("clicked", [this, index] { ListActivated(index); });
      widget = l;
      break;
    }
    case ControlKind::ComboBox: {
      auto* c = new Control<fc::FComboBox>(this, index, parent);
      c->setShadow(false);
      c->setGeometry(pos, size(at.width, 1));
      // The template's height includes the dropped list.
      c->setMaxVisibleItems(static_cast<size_t>(std::clamp(at.height - 1, 3, 12)));
      if (slot.style & style::kDropDownList) {
        c->unsetEditable();
      } else {
        c->setEditable();
        if (fc::FLineEdit* input = ComboInput(c)) input->addCallback("changed", [this, index] { ComboTyped(index); });
      }
      c->addCallback("row-changed", [this, index] { ComboChanged(index); });
      if (fc::FListBox* list = ComboList(c)) list->addCallback("row-changed", [this, index] { ComboChanged(index); });
      widget = c;
      break;
    }
  }
  return widget;
}

void DialogView::ConnectLabels() {
  // A static text's mnemonic moves the focus to the next control that takes
  // it, as the original's dialog manager does.
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].kind != ControlKind::Static) continue;
    auto* label = static_cast<fc::FLabel*>(slots_[i].widget);
    for (size_t j = i + 1; j < slots_.size(); ++j) {
      if (TakesFocus(slots_[j].kind)) {
        label->setAccelWidget(slots_[j].widget);
        break;
      }
    }
  }
}

void DialogView::SyncControl(ControlSlot& slot, const ControlInfo& info, bool force) {
  fc::FWidget* w = slot.widget;
  if (w == nullptr) return;
  const ControlInfo& old = slot.shown;
  bool first = force || !slot.everShown;
  switch (slot.kind) {
    case ControlKind::PushButton: {
      auto* b = static_cast<fc::FButton*>(w);
      if (first || info.text != old.text || info.isDefault != old.isDefault) {
        // The default button is marked, room permitting.
        std::string label = info.text;
        if (info.isDefault && ShownWidth(label) + 2 <= slot.cells.width) label = "<" + label + ">";
        b->setText(Text(label));
      }
      break;
    }
    case ControlKind::CheckBox: {
      auto* c = static_cast<TriStateBox*>(w);
      if (first || info.text != old.text) c->setText(Text(info.text));
      int state = info.check;
      if (!(slot.style & style::kThreeState) && state == kIndeterminate) state = kChecked;
      c->SetState(state);
      break;
    }
    case ControlKind::RadioButton: {
      auto* r = static_cast<fc::FRadioButton*>(w);
      if (first || info.text != old.text) r->setText(Text(info.text));
      r->setChecked(info.check != kUnchecked);
      break;
    }
    case ControlKind::GroupBox: {
      if (first || info.text != old.text) {
        if (auto* g = dynamic_cast<fc::FButtonGroup*>(w)) {
          g->setText(Text(info.text));
        } else {
          static_cast<fc::FLabel*>(w)->setText(Text("[ " + info.text + " ]"));
        }
      }
      break;
    }
    case ControlKind::Static: {
      auto* l = static_cast<fc::FLabel*>(w);
      if (first || info.text != old.text) {
        std::vector<std::string> lines = WrapText(info.text, slot.cells.width, slot.cells.height);
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
        l->setText(Text(text));
      }
      break;
    }
    case ControlKind::Icon: {
      auto* l = static_cast<fc::FLabel*>(w);
      if (first) l->setText(Text("[*]"));
      break;
    }
    case ControlKind::Edit: {
      auto* e = static_cast<fc::FLineEdit*>(w);
      int limit = info.textLimit > 0 ? info.textLimit : 32767;
      if (first || info.textLimit != old.textLimit) e->setMaxLength(static_cast<size_t>(limit));
      e->setReadOnly((slot.style & style::kReadOnly) != 0);
      if (first || Str(e->getText()) != info.text) e->setText(Text(info.text));
      break;
    }
    case ControlKind::ListBox: {
      auto* l = static_cast<fc::FListBox*>(w);
      bool rebuilt = false;
      if (first || !SameItems(info.items, old.items) || info.tabStops != old.tabStops) {
        l->clear();
        for (const ItemInfo& item : info.items) l->insert(Text(ListLine(slot, info, item.text)));
        rebuilt = true;
      }
      bool multiple = (slot.style & (style::kMultipleSel | style::kExtendedSel)) != 0;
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
      if (count > 0 && info.currentSelection >= 0 && static_cast<size_t>(info.currentSelection) < count &&
          (rebuilt || info.currentSelection != old.currentSelection) &&
          l->currentItem() != static_cast<size_t>(info.currentSelection) + 1)
        l->setCurrentItem(static_cast<size_t>(info.currentSelection) + 1);
      break;
    }
    case ControlKind::ComboBox: {
      auto* c = static_cast<fc::FComboBox*>(w);
      bool rebuilt = false;
      if (first || !SameItems(info.items, old.items)) {
        c->clear();
        for (const ItemInfo& item : info.items) c->insert(Text(item.text));
        rebuilt = true;
      }
      fc::FListBox* list = ComboList(c);
      if (info.currentSelection >= 0 && static_cast<size_t>(info.currentSelection) < c->getCount() &&
          (rebuilt || list == nullptr || list->currentItem() != static_cast<size_t>(info.currentSelection) + 1))
        c->setCurrentItem(static_cast<size_t>(info.currentSelection) + 1);
      if (slot.style & style::kDropDownList) {
        if (info.currentSelection < 0 && !Str(c->getText()).empty()) c->clearText();
      } else if (first || Str(c->getText()) != info.text) {
        c->setText(Text(info.text));
      }
      break;
    }
  }
  if (first || info.enabled != old.enabled) {
    w->setEnable(info.enabled);
  }
  if (first || info.visible != old.visible) {
    if (info.visible) {
      if (!first) w->show();
    } else {
      w->hide();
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
  for (size_t i = 0; i < slots_.size() && i < info.controls.size(); ++i) SyncControl(slots_[i], info.controls[i], false);
  syncing_ = false;
  for (size_t i = 0; i < slots_.size() && i < info.controls.size(); ++i) {
    if (info.controls[i].focused) ScrollIntoView(static_cast<int>(i));
  }
  if (isShown()) redraw();
}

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
        if (r.group == s.group && r.kind == ControlKind::RadioButton && rc.check != kUnchecked && Focusable(r, rc)) {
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
    if (s.kind != ControlKind::PushButton && s.kind != ControlKind::CheckBox && s.kind != ControlKind::RadioButton)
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
  for (auto* child : slot.widget->getChildren()) {
    auto* window = dynamic_cast<fc::FDropDownListBox*>(child);
    if (window != nullptr && window->isShown()) return true;
  }
  return false;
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
    case fc::FKey::Up:
    case fc::FKey::Left:
    case fc::FKey::Down:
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

void DialogView::onClose(fc::FCloseEvent* event) {
  // The close box asks the dialog; only EndDialog ends it.
  event->ignore();
  UserClose(dialog_);
  AfterAction();
}

void DialogView::FocusedByUser(int index) {
  if (syncing_ || index < 0 || static_cast<size_t>(index) >= slots_.size()) return;
  Hwnd window = slots_[static_cast<size_t>(index)].window;
  if (GetFocus() != window) UserFocus(window);
  ScrollIntoView(index);
  AfterAction();
}

void DialogView::Clicked(int index) {
  if (syncing_) return;
  UserClick(slots_[static_cast<size_t>(index)].window);
  // FINAL CUT has already toggled the box; the screen shows the model's state.
  dirty_ = true;
  AfterAction();
}

void DialogView::Typed(int index, const std::string& text) {
  if (syncing_) return;
  const ControlSlot& slot = slots_[static_cast<size_t>(index)];
  if (slot.shown.text == text) return;
  if (!UserTypeText(slot.window, text.c_str())) dirty_ = true;
  AfterAction();
}

void DialogView::ListChanged(int index) {
  if (syncing_) return;
  ControlSlot& slot = slots_[static_cast<size_t>(index)];
  auto* list = static_cast<fc::FListBox*>(slot.widget);
  if (list->getCount() == 0) return;
  if (slot.style & (style::kMultipleSel | style::kExtendedSel)) {
    std::vector<int> selected;
    for (size_t i = 1; i <= list->getCount(); ++i) {
      if (list->isSelected(i)) selected.push_back(static_cast<int>(i - 1));
    }
    std::vector<int> before;
    for (size_t i = 0; i < slot.shown.items.size(); ++i) {
      if (slot.shown.items[i].selected) before.push_back(static_cast<int>(i));
    }
    if (selected != before) UserSelectItems(slot.window, selected);
  } else {
    int current = static_cast<int>(list->currentItem()) - 1;
    if (current != slot.shown.currentSelection) UserSelectItem(slot.window, current);
  }
  dirty_ = true;
  AfterAction();
}

void DialogView::ListActivated(int index) {
  if (syncing_) return;
  ControlSlot& slot = slots_[static_cast<size_t>(index)];
  auto* list = static_cast<fc::FListBox*>(slot.widget);
  if (list->getCount() == 0) return;
  UserDoubleClickItem(slot.window, static_cast<int>(list->currentItem()) - 1);
  dirty_ = true;
  AfterAction();
}

void DialogView::ComboChanged(int index) {
  if (syncing_) return;
  ControlSlot& slot = slots_[static_cast<size_t>(index)];
  fc::FListBox* list = ComboList(static_cast<fc::FComboBox*>(slot.widget));
  if (list == nullptr || list->getCount() == 0) return;
  int current = static_cast<int>(list->currentItem()) - 1;
  if (current == slot.shown.currentSelection) return;
  UserSelectItem(slot.window, current);
  dirty_ = true;
  AfterAction();
}

void DialogView::ComboTyped(int index) {
  if (syncing_) return;
  ControlSlot& slot = slots_[static_cast<size_t>(index)];
  auto* combo = static_cast<fc::FComboBox*>(slot.widget);
  std::string text = Str(combo->getText());
  if (text == slot.shown.text) return;
  // Picking an item puts its text into the field: that is a selection, and
  // it is announced as one.
  fc::FListBox* list = ComboList(combo);
  if (list != nullptr && list->getCount() > 0) {
    int current = static_cast<int>(list->currentItem()) - 1;
    if (current != slot.shown.currentSelection && current >= 0 &&
        static_cast<size_t>(current) < slot.shown.items.size() && slot.shown.items[static_cast<size_t>(current)].text == text) {
      UserSelectItem(slot.window, current);
      dirty_ = true;
      AfterAction();
      return;
    }
  }
  UserTypeText(slot.window, text.c_str());
  AfterAction();
}

void DialogView::ScrollIntoView(int index) {
  if (scroll_ == nullptr || index < 0 || static_cast<size_t>(index) >= slots_.size()) return;
  const CellRect& at = slots_[static_cast<size_t>(index)].cells;
  int viewWidth = static_cast<int>(scroll_->getViewportWidth());
  int viewHeight = static_cast<int>(scroll_->getViewportHeight());
  int x = scroll_->getScrollX();
  int y = scroll_->getScrollY();
  if (at.y + at.height > y + viewHeight) y = at.y + at.height - viewHeight;
  if (at.y < y) y = at.y;
  if (at.x + at.width > x + viewWidth) x = at.x + at.width - viewWidth;
  if (at.x < x) x = at.x;
  if (x == scroll_->getScrollX() && y == scroll_->getScrollY()) return;
  scroll_->scrollTo(x, y);
  scroll_->redraw();
}

void DialogView::AfterAction() {
  if (syncing_) return;
  renderer_->Service(false);
}

}  // namespace ui::terminal
