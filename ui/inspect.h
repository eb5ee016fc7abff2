// Read-only snapshots of windows, for renderers (to draw) and tests (to
// check what the administrator would see). Safe from any thread; a snapshot
// is a copy and does not change afterwards.
#pragma once
#include <string>
#include <vector>

#include "ui/resources.h"
#include "ui/types.h"
#include "ui/window.h"

namespace ui {

struct ItemInfo {
  std::string text;
  LParam data = 0;
  bool selected = false;
};

struct ControlInfo {
  Hwnd window = Hwnd::None;
  int id = 0;
  ControlKind kind = ControlKind::Static;
  uint32_t style = 0;
  Rect rect;
  std::string text;  // window text (a drop-down list: the shown item)
  bool enabled = true;
  bool visible = true;
  bool focused = false;
  bool isDefault = false;  // the dialog's default button
  int check = 0;           // 0, 1, 2
  std::vector<ItemInfo> items;
  int currentSelection = -1;  // selection, or caret of a multiple-selection list
  std::vector<int> tabStops;
  int horizontalExtent = 0;
  int textLimit = 0;
  int editSelStart = 0;
  int editSelEnd = 0;
  StockFont font = StockFont::System;
};

struct DialogInfo {
  Hwnd window = Hwnd::None;
  std::string name;   // resource name
  std::string title;
  Rect rect;
  Hwnd owner = Hwnd::None;
  bool ended = false;
  intptr_t result = 0;
  int defaultButton = 1;
  std::vector<ControlInfo> controls;  // in template order
};

// False (LastError 1400) for a window that does not exist.
bool GetControlInfo(Hwnd control, ControlInfo* info);
bool GetDialogInfo(Hwnd dialog, DialogInfo* info);
// The control of the dialog with that id; nullptr when there is none.
const ControlInfo* FindControl(const DialogInfo& dialog, int id);

}  // namespace ui
