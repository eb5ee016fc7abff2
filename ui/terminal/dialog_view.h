// A dialog on the screen: an FDialog with one FINAL CUT widget per control
// of the template, kept in step with the window model. The model is the
// truth: a user's action goes to ui/input.h, and the screen is then redrawn
// from the model's snapshot (ui/inspect.h).
#pragma once
#include "ui/terminal/finalcut.h"

#include <string>
#include <vector>

#include "ui/inspect.h"
#include "ui/terminal/layout.h"
#include "ui/types.h"

namespace ui::terminal {

class TerminalRenderer;

struct ControlSlot {
  Hwnd window = Hwnd::None;
  int id = 0;
  ControlKind kind = ControlKind::Static;
  uint32_t style = 0;
  CellRect cells;                       // in the dialog's client area
  finalcut::FWidget* widget = nullptr;  // owned by its FINAL CUT parent
  // A check box or radio button taller than a row wraps its text: the lines
  // after the first, below it (FINAL CUT's toggles show one line).
  finalcut::FLabel* more = nullptr;
  int box = -1;                         // the group box it lies in, or -1
  int group = 0;                        // its group (style::kGroup starts one)
  ControlInfo shown;                    // what the screen shows
  bool everShown = false;
};

class DialogView : public finalcut::FDialog {
 public:
  DialogView(TerminalRenderer* renderer, Hwnd dialog, finalcut::FWidget* parent);
  ~DialogView() override;

  Hwnd hwnd() const { return dialog_; }
  // Creates the widgets from the model's state, sized and placed for the
  // terminal; then shows the state.
  void Build();
  // Puts the model's current state on the screen.
  void Sync();
  void MarkDirty() { dirty_ = true; }
  bool dirty() const { return dirty_; }
  // Whether the dialog is bigger than the terminal (it then scrolls to
  // follow the focus).
  bool oversize() const { return oversize_; }

  // From the controls' widgets. Each returns whether it handled the event.
  bool HandleKey(int index, finalcut::FKeyEvent* event);
  bool MoveFocus(int index, int direction);
  void FocusedByUser(int index);
  void Clicked(int index);
  void Typed(int index, const std::string& text);
  void ListChanged(int index);
  void ListActivated(int index);
  void ComboChanged(int index);
  void ComboTyped(int index);

  const std::vector<ControlSlot>& slots() const { return slots_; }

 protected:
  void onKeyPress(finalcut::FKeyEvent* event) override;
  void onClose(finalcut::FCloseEvent* event) override;

 private:
  void Layout(const DialogInfo& info);
  finalcut::FWidget* MakeWidget(int index, finalcut::FWidget* parent);
  void ConnectLabels();
  void SyncControl(ControlSlot& slot, const ControlInfo& info, bool force);
  bool Focusable(const ControlSlot& slot, const ControlInfo& info) const;
  bool FocusSlot(int index);
  bool MoveInGroup(int index, int direction);
  void ScrollIntoView(int index);
  void AfterAction();
  bool DropDownOpen(int index) const;

  TerminalRenderer* renderer_;
  Hwnd dialog_;
  std::vector<ControlSlot> slots_;
  std::string title_;
  bool dirty_ = false;
  bool syncing_ = false;
  bool oversize_ = false;
  bool built_ = false;
  finalcut::FScrollView* scroll_ = nullptr;  // a dialog too big for the terminal scrolls in it
};

}  // namespace ui::terminal
