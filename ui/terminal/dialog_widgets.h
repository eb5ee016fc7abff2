// The FINAL CUT widgets of a dialog's controls and the small look-ups the
// dialog's files share (dialog_view.cpp makes the widgets, dialog_sync.cpp
// shows the model's state in them, dialog_keys.cpp moves the focus).
// Internal to ui/terminal.
#pragma once
#include "ui/terminal/finalcut.h"

#include <string>

#include "ui/resources.h"
#include "ui/terminal/dialog_view.h"
#include "ui/terminal/focus_keys.h"

namespace ui::terminal {
namespace fc = finalcut;
}

namespace ui::terminal::dialog_widgets {

inline bool IsDialogView(const fc::FWidget* widget) {
  return dynamic_cast<const DialogView*>(widget) != nullptr;
}

// Every control widget is a FINAL CUT widget that hands the dialog's keys
// (Tab order, Enter, Escape, arrows in a group) and focus changes to the
// dialog, which carries them out as the original's dialog manager does.
template <class Base>
class Control : public Base {
 public:
  Control(DialogView* view, int index, fc::FWidget* parent)
      : Base(parent), view_(view), index_(index) {}

  void onKeyPress(fc::FKeyEvent* event) override {
    // A key the focused edit field of a combo box leaves (Tab, Enter) goes
    // on to the combo box, up to the dialog's own controls.
    if (HandKeyToFocus(this, event, &forwarding_, IsDialogView)) return;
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

inline fc::FString Text(const std::string& text) { return fc::FString{text}; }
inline std::string Str(const fc::FString& text) { return text.toString(); }

// A combo's drop-down window.
inline fc::FDropDownListBox* ComboDropDown(const fc::FWidget* combo) {
  for (auto* child : combo->getChildren()) {
    if (auto* window = dynamic_cast<fc::FDropDownListBox*>(child)) return window;
  }
  return nullptr;
}

// The FListBox inside a combo's drop-down window, to read its current item.
inline fc::FListBox* ComboList(const fc::FWidget* combo) {
  fc::FDropDownListBox* window = ComboDropDown(combo);
  if (window == nullptr) return nullptr;
  for (auto* inner : window->getChildren()) {
    if (auto* list = dynamic_cast<fc::FListBox*>(inner)) return list;
  }
  return nullptr;
}

inline fc::FLineEdit* ComboInput(fc::FComboBox* combo) {
  for (auto* child : combo->getChildren()) {
    if (auto* edit = dynamic_cast<fc::FLineEdit*>(child)) return edit;
  }
  return nullptr;
}

// Whether a control of the kind can have the keyboard focus.
inline bool TakesFocus(ControlKind kind) {
  return kind != ControlKind::Static && kind != ControlKind::GroupBox && kind != ControlKind::Icon;
}

}  // namespace ui::terminal::dialog_widgets
