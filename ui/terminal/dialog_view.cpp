// A dialog drawn with FINAL CUT widgets, one per control.
#include "ui/terminal/dialog_view.h"

#include <algorithm>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/input.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/terminal/dialog_widgets.h"
#include "ui/terminal/terminal.h"
#include "ui/window.h"

namespace ui::terminal {

using namespace dialog_widgets;

namespace {

bool Contains(const CellRect& outer, const CellRect& inner) {
  return inner.x > outer.x && inner.y > outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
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
  // A control reaching past the right edge of a scrolling dialog's view
  // would show only in part (a list's far end and its own scroll bar
  // outside): it ends at the edge, or is as wide as the view when it starts
  // beyond it, and scrolls its own content.
  if (scroll_ != nullptr) {
    int view = static_cast<int>(scroll_->getViewportWidth());
    for (ControlSlot& slot : slots_) {
      if (!TakesFocus(slot.kind)) continue;  // a text is read by scrolling the dialog
      int room = slot.cells.x < view ? view - slot.cells.x : view;
      slot.cells.width = std::min(slot.cells.width, std::max(room, 1));
    }
  }
  // A control lies in the smallest group box around it, so that it is drawn
  // inside the box and gets the box's clicks. A dialog too big for the
  // terminal scrolls, and FINAL CUT's boxes cannot lie in a scrolling view:
  // there a box is its caption only.
  for (size_t i = 0; i < slots_.size() && scroll_ == nullptr; ++i) {
    if (slots_[i].kind == ControlKind::GroupBox) continue;
    int best = -1;
    for (size_t b = 0; b < slots_.size(); ++b) {
      if (slots_[b].kind != ControlKind::GroupBox || !Contains(slots_[b].cells, slots_[i].cells))
        continue;
      if (best < 0 || slots_[b].cells.width * slots_[b].cells.height <
                          slots_[static_cast<size_t>(best)].cells.width *
                              slots_[static_cast<size_t>(best)].cells.height)
        best = static_cast<int>(b);
    }
    slots_[i].box = best;
  }
  // Boxes first: their controls are made inside them.
  fc::FWidget* client = scroll_ != nullptr ? static_cast<fc::FWidget*>(scroll_) : this;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].kind == ControlKind::GroupBox)
      slots_[i].widget = MakeWidget(static_cast<int>(i), client);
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
  for (size_t i = 0; i < slots_.size() && i < info.controls.size(); ++i)
    SyncControl(slots_[i], info.controls[i], true);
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
  setGeometry(fc::FPoint{x, y}, fc::FSize{static_cast<size_t>(width), static_cast<size_t>(height)},
              false);
  if (oversize_) {
    scroll_ = new fc::FScrollView(this);
    scroll_->unsetBorder();
    size_t viewWidth =
        static_cast<size_t>(std::max(1, width - getLeftPadding() - getRightPadding()));
    size_t viewHeight =
        static_cast<size_t>(std::max(1, height - getTopPadding() - getBottomPadding()));
    scroll_->setGeometry(fc::FPoint{1, 1}, fc::FSize{viewWidth, viewHeight}, false);
    scroll_->setScrollSize(
        fc::FSize{static_cast<size_t>(client.width), static_cast<size_t>(client.height)});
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
  auto size = [&](int w, int h) {
    return fc::FSize{static_cast<size_t>(std::max(w, 1)), static_cast<size_t>(std::max(h, 1))};
  };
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
      if (slot.style & style::kDropDownList) {
        c->unsetEditable();
      } else {
        c->setEditable();
        if (fc::FLineEdit* input = ComboInput(c))
          input->addCallback("changed", [this, index] { ComboTyped(index); });
      }
      // FINAL CUT gives no key or mouse to a window outside the modal
      // dialog unless it is a menu, so the dropped list, a window of its
      // own, would show and take nothing; it is one, as a popup menu.
      if (fc::FDropDownListBox* dropped = ComboDropDown(c)) dropped->setFlags().menu_widget = true;
      c->addCallback("row-changed", [this, index] { ComboChanged(index); });
      // A pick of the row the list already stood on changes no row; it
      // selects it all the same when the box had no selection.
      c->addCallback("clicked", [this, index] { ComboChanged(index); });
      if (fc::FListBox* list = ComboList(c))
        list->addCallback("row-changed", [this, index] { ComboChanged(index); });
      widget = c;
      break;
    }
  }
  if ((slot.kind == ControlKind::CheckBox || slot.kind == ControlKind::RadioButton) && at.height > 1 &&
      at.width > 4) {
    slot.more = new fc::FLabel(parent);
    slot.more->setGeometry(fc::FPoint{pos.getX() + 4, pos.getY() + 1}, size(at.width - 4, at.height - 1));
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
        static_cast<size_t>(current) < slot.shown.items.size() &&
        slot.shown.items[static_cast<size_t>(current)].text == text) {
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
