// List box and combo box items, edit limits and selections.
//
// Each function works on a list box or a combo box (the control's kind picks
// the matching message below) and returns kListError (-1) for a bad index or
// the wrong kind of control. Indexes start at 0 = the top item. Texts compare
// without regard to case. Like every window call they may be used from any
// thread; the Find worker, for one, adds its result lines this way.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/types.h"

namespace ui {

// Appends the item (in sorted position for style::kSorted); returns its index.
int AddItem(Hwnd control, const char* text);
// Inserts at index (-1: at the end), never sorted; returns its index.
int InsertItem(Hwnd control, int index, const char* text);
// Removes an item; returns the number left.
int DeleteItem(Hwnd control, int index);
bool ResetItems(Hwnd control);
int GetItemCount(Hwnd control);
// Copies at most size - 1 characters of the item, always terminated when
// size > 0; returns the number copied, -1 for a bad index.
int GetItemText(Hwnd control, int index, char* buffer, int size);
int GetItemTextLength(Hwnd control, int index);
// Item data travels with its item when others are inserted or deleted.
bool SetItemData(Hwnd control, int index, LParam data);
LParam GetItemData(Hwnd control, int index);  // -1 for a bad index

// Current selection of a single-selection list or a combo (-1: none). On a
// combo it also sets the displayed text. Selecting out of range clears the
// selection and returns -1. GetCurrentSelection on a multiple-selection list
// gives its caret item (the one last clicked or selected).
int SetCurrentSelection(Hwnd control, int index);
int GetCurrentSelection(Hwnd control);

// Multiple-selection lists (style::kMultipleSel / kExtendedSel) only; -1 on
// other controls. SetItemSelected with index -1 applies to every item.
bool SetItemSelected(Hwnd list, int index, bool selected);
int IsItemSelected(Hwnd list, int index);  // 1, 0, or -1 for a bad index
int GetSelectedCount(Hwnd list);
// Writes at most `capacity` selected indexes in ascending order; returns how many.
int GetSelectedItems(Hwnd list, int* indexes, int capacity);

// First item after `start` (-1: from the top), wrapping round, whose text is
// equal to (Exact) or begins with `text`; -1 when there is none.
int FindItemExact(Hwnd control, int start, const char* text);
int FindItemPrefix(Hwnd control, int start, const char* text);

// List box tab stops in dialog units (count 0: the default of every 32
// units; count 1: every stops[0] units) and horizontal scroll extent in pixels.
bool SetTabStops(Hwnd list, int count, const int* stops);
int GetTabStops(Hwnd list, int* stops, int capacity);  // returns the count
bool SetHorizontalExtent(Hwnd list, int pixels);
int GetHorizontalExtent(Hwnd list);
bool SetTopIndex(Hwnd list, int index);

// Text limit of an edit or an editable combo: what the user can type
// (0: the default, 32767). Text set by SetWindowText is not cut.
bool LimitText(Hwnd control, int limit);
int GetTextLimit(Hwnd control);
// Selects characters start..end of an edit's text (end -1: to the end).
bool SelectEditText(Hwnd edit, int start, int end);

// The same operations as messages, for SendMessage and SendDlgItemMessage.
// Texts go in lParam as const char*; texts come back through a TextBuffer*
// in lParam, so that every copy is bounded.
struct TextBuffer {
  char* data = nullptr;
  int size = 0;
};
constexpr uint32_t kLbAddString = 0x0180;      // lParam text
constexpr uint32_t kLbInsertString = 0x0181;   // wParam index, lParam text
constexpr uint32_t kLbDeleteString = 0x0182;   // wParam index
constexpr uint32_t kLbResetContent = 0x0184;
constexpr uint32_t kLbSetSel = 0x0185;         // wParam select flag, lParam index
constexpr uint32_t kLbSetCurSel = 0x0186;      // wParam index
constexpr uint32_t kLbGetSel = 0x0187;         // wParam index
constexpr uint32_t kLbGetCurSel = 0x0188;
constexpr uint32_t kLbGetText = 0x0189;        // wParam index, lParam TextBuffer*
constexpr uint32_t kLbGetTextLen = 0x018A;     // wParam index
constexpr uint32_t kLbGetCount = 0x018B;
constexpr uint32_t kLbFindString = 0x018F;     // wParam start, lParam text
constexpr uint32_t kLbGetSelCount = 0x0190;
constexpr uint32_t kLbGetSelItems = 0x0191;    // wParam capacity, lParam int*
constexpr uint32_t kLbSetTabStops = 0x0192;    // wParam count, lParam const int*
constexpr uint32_t kLbGetHorizontalExtent = 0x0193;
constexpr uint32_t kLbSetHorizontalExtent = 0x0194;  // wParam pixels
constexpr uint32_t kLbSetTopIndex = 0x0197;    // wParam index
constexpr uint32_t kLbGetItemData = 0x0199;    // wParam index
constexpr uint32_t kLbSetItemData = 0x019A;    // wParam index, lParam data
constexpr uint32_t kLbFindStringExact = 0x01A2;// wParam start, lParam text
constexpr uint32_t kCbLimitText = 0x0141;      // wParam limit
constexpr uint32_t kCbAddString = 0x0143;
constexpr uint32_t kCbDeleteString = 0x0144;
constexpr uint32_t kCbGetCount = 0x0146;
constexpr uint32_t kCbGetCurSel = 0x0147;
constexpr uint32_t kCbGetLbText = 0x0148;      // wParam index, lParam TextBuffer*
constexpr uint32_t kCbGetLbTextLen = 0x0149;
constexpr uint32_t kCbInsertString = 0x014A;
constexpr uint32_t kCbResetContent = 0x014B;
constexpr uint32_t kCbFindString = 0x014C;
constexpr uint32_t kCbSetCurSel = 0x014E;
constexpr uint32_t kCbGetItemData = 0x0150;
constexpr uint32_t kCbSetItemData = 0x0151;
constexpr uint32_t kCbFindStringExact = 0x0158;
constexpr uint32_t kEmSetSel = 0x00B1;         // wParam start, lParam end
constexpr uint32_t kEmLimitText = 0x00C5;      // wParam limit
constexpr uint32_t kBmGetCheck = 0x00F0;
constexpr uint32_t kBmSetCheck = 0x00F1;       // wParam state
constexpr uint32_t kBmClick = 0x00F5;          // a click as the user's, notification included

}  // namespace ui
