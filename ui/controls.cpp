// The built-in behaviour of controls: texts, items, selections, checks.
#include <algorithm>
#include <mutex>
#include <string>

#include "include/nocase.h"
#include "platform/status.h"
#include "ui/controls.h"
#include "ui/input.h"
#include "ui/internal.h"
#include "ui/messages.h"

namespace ui {
namespace detail {
namespace {

bool IsMulti(const WindowObject& w) {
  return w.kind == ControlKind::ListBox &&
         (w.style & (style::kMultipleSel | style::kExtendedSel)) != 0;
}
bool IsDropList(const WindowObject& w) {
  return w.kind == ControlKind::ComboBox && (w.style & style::kDropDownList) != 0;
}
bool ValidIndex(const WindowObject& w, WParam index) { return index < w.items.size(); }
int Count(const WindowObject& w) { return static_cast<int>(w.items.size()); }

// The list and combo messages share one implementation; these give the
// operation a message stands for, whichever kind it was addressed to.
enum class Op {
  None,
  Add,
  Insert,
  Delete,
  Reset,
  SetSel,
  SetCurSel,
  GetSel,
  GetCurSel,
  GetText,
  GetTextLen,
  GetCount,
  FindPrefix,
  FindExact,
  GetSelCount,
  GetSelItems,
  SetTabStops,
  GetExtent,
  SetExtent,
  SetTop,
  GetData,
  SetData,
  Limit,
};

Op OpOf(ControlKind kind, uint32_t m) {
  if (kind == ControlKind::ListBox) {
    switch (m) {
      case kLbAddString: return Op::Add;
      case kLbInsertString: return Op::Insert;
      case kLbDeleteString: return Op::Delete;
      case kLbResetContent: return Op::Reset;
      case kLbSetSel: return Op::SetSel;
      case kLbSetCurSel: return Op::SetCurSel;
      case kLbGetSel: return Op::GetSel;
      case kLbGetCurSel: return Op::GetCurSel;
      case kLbGetText: return Op::GetText;
      case kLbGetTextLen: return Op::GetTextLen;
      case kLbGetCount: return Op::GetCount;
      case kLbFindString: return Op::FindPrefix;
      case kLbFindStringExact: return Op::FindExact;
      case kLbGetSelCount: return Op::GetSelCount;
      case kLbGetSelItems: return Op::GetSelItems;
      case kLbSetTabStops: return Op::SetTabStops;
      case kLbGetHorizontalExtent: return Op::GetExtent;
      case kLbSetHorizontalExtent: return Op::SetExtent;
      case kLbSetTopIndex: return Op::SetTop;
      case kLbGetItemData: return Op::GetData;
      case kLbSetItemData: return Op::SetData;
    }
  } else if (kind == ControlKind::ComboBox) {
    switch (m) {
      case kCbAddString: return Op::Add;
      case kCbInsertString: return Op::Insert;
      case kCbDeleteString: return Op::Delete;
      case kCbResetContent: return Op::Reset;
      case kCbSetCurSel: return Op::SetCurSel;
      case kCbGetCurSel: return Op::GetCurSel;
      case kCbGetLbText: return Op::GetText;
      case kCbGetLbTextLen: return Op::GetTextLen;
      case kCbGetCount: return Op::GetCount;
      case kCbFindString: return Op::FindPrefix;
      case kCbFindStringExact: return Op::FindExact;
      case kCbGetItemData: return Op::GetData;
      case kCbSetItemData: return Op::SetData;
      case kCbLimitText: return Op::Limit;
    }
  } else if (kind == ControlKind::Edit && m == kEmLimitText) {
    return Op::Limit;
  }
  return Op::None;
}

int Find(const WindowObject& w, WParam startParam, const char* text, bool exact) {
  if (text == nullptr) return -1;
  std::string wanted = text;
  int n = Count(w);
  int start = static_cast<int>(static_cast<LParam>(startParam));
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const std::string& t = w.items[static_cast<size_t>(i)].text;
    if (exact ? EqualNoCase(t, wanted) : StartsWithNoCase(t, wanted)) return i;
  }
  return -1;
}

void InsertAt(WindowObject& w, int index, const char* text) {
  w.items.insert(w.items.begin() + index, Item{text ? text : "", 0, false});
  if (w.current >= index) ++w.current;
}

// Items, selections and limits; under the state lock. *changed tells whether
// the renderer should redraw.
LResult ItemOp(WindowObject& w, Op op, WParam wp, LParam lp, bool* changed) {
  switch (op) {
    case Op::Add: {
      int index = Count(w);
      if (w.style & style::kSorted) {
        std::string t = lp ? reinterpret_cast<const char*>(lp) : "";
        index = 0;
        while (index < Count(w) && CompareNoCase(w.items[static_cast<size_t>(index)].text, t) <= 0)
          ++index;
      }
      InsertAt(w, index, reinterpret_cast<const char*>(lp));
      *changed = true;
      return index;
    }
    case Op::Insert: {
      int index = static_cast<int>(static_cast<LParam>(wp));
      if (index == -1) index = Count(w);
      if (index < 0 || index > Count(w)) return kListError;
      InsertAt(w, index, reinterpret_cast<const char*>(lp));
      *changed = true;
      return index;
    }
    case Op::Delete: {
      if (!ValidIndex(w, wp)) return kListError;
      int index = static_cast<int>(wp);
      w.items.erase(w.items.begin() + index);
      if (w.current == index) {
        w.current = -1;
        if (w.kind == ControlKind::ComboBox && IsDropList(w)) w.text.clear();
      } else if (w.current > index) {
        --w.current;
      }
      *changed = true;
      return Count(w);
    }
    case Op::Reset:
      w.items.clear();
      w.current = -1;
      w.top = 0;
      if (IsDropList(w)) w.text.clear();
      *changed = true;
      return 0;
    case Op::SetCurSel: {
      if (IsMulti(w)) return kListError;
      *changed = true;
      int index = static_cast<int>(static_cast<LParam>(wp));
      if (index < 0 || index >= Count(w)) {
        w.current = -1;
        if (w.kind == ControlKind::ComboBox) w.text.clear();
        return kListError;
      }
      w.current = index;
      if (w.kind == ControlKind::ComboBox) w.text = w.items[static_cast<size_t>(index)].text;
      return index;
    }
    case Op::GetCurSel:
      return w.current;
    case Op::SetSel: {
      if (!IsMulti(w)) return kListError;
      int index = static_cast<int>(lp);
      if (index == -1) {
        for (Item& i : w.items) i.selected = wp != 0;
      } else {
        if (index < 0 || index >= Count(w)) return kListError;
        w.items[static_cast<size_t>(index)].selected = wp != 0;
        w.current = index;
      }
      *changed = true;
      return 0;
    }
    case Op::GetSel:
      if (!ValidIndex(w, wp)) return kListError;
      if (IsMulti(w)) return w.items[wp].selected ? 1 : 0;
      return w.current == static_cast<int>(wp) ? 1 : 0;
    case Op::GetSelCount:
      if (!IsMulti(w)) return kListError;
      return std::count_if(w.items.begin(), w.items.end(),
                           [](const Item& i) { return i.selected; });
    case Op::GetSelItems: {
      if (!IsMulti(w)) return kListError;
      int* out = reinterpret_cast<int*>(lp);
      int capacity = static_cast<int>(wp), n = 0;
      for (int i = 0; i < Count(w) && n < capacity && out != nullptr; ++i) {
        if (w.items[static_cast<size_t>(i)].selected) out[n++] = i;
      }
      return n;
    }
    case Op::GetText: {
      auto* buffer = reinterpret_cast<TextBuffer*>(lp);
      if (buffer != nullptr && buffer->data != nullptr && buffer->size > 0) buffer->data[0] = '\0';
      if (!ValidIndex(w, wp)) return kListError;
      return buffer == nullptr ? 0 : CopyOut(w.items[wp].text, buffer->data, buffer->size);
    }
    case Op::GetTextLen:
      if (!ValidIndex(w, wp)) return kListError;
      return static_cast<LResult>(w.items[wp].text.size());
    case Op::GetCount:
      return Count(w);
    case Op::FindPrefix:
      return Find(w, wp, reinterpret_cast<const char*>(lp), false);
    case Op::FindExact:
      return Find(w, wp, reinterpret_cast<const char*>(lp), true);
    case Op::SetTabStops: {
      const int* stops = reinterpret_cast<const int*>(lp);
      w.tabStops.clear();
      for (WParam i = 0; stops != nullptr && i < wp; ++i) w.tabStops.push_back(stops[i]);
      *changed = true;
      return 1;
    }
    case Op::GetExtent:
      return w.horizontalExtent;
    case Op::SetExtent:
      w.horizontalExtent = static_cast<int>(wp);
      *changed = true;
      return 0;
    case Op::SetTop:
      if (!ValidIndex(w, wp)) return kListError;
      w.top = static_cast<int>(wp);
      *changed = true;
      return 0;
    case Op::GetData:
      if (!ValidIndex(w, wp)) return kListError;
      return w.items[wp].data;
    case Op::SetData:
      if (!ValidIndex(w, wp)) return kListError;
      w.items[wp].data = lp;
      return 0;
    case Op::Limit:
      w.textLimit = static_cast<int>(wp);
      return 1;
    case Op::None:
      break;
  }
  return 0;
}

}  // namespace

LResult ControlProc(Hwnd control, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kBmClick) {
    UserClick(control);
    return 0;
  }
  LResult result = 0;
  bool changed = false;
  bool editChanged = false;
  {
    std::lock_guard lock(StateMutex());
    WindowObject* w = FindLocked(control);
    if (w == nullptr) return 0;
    switch (message) {
      case kWmSetText: {
        std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        if (IsDropList(*w)) {
          int index = Find(*w, static_cast<WParam>(-1), text.c_str(), true);
          if (index < 0) return 0;
          w->current = index;
          w->text = w->items[static_cast<size_t>(index)].text;
        } else {
          w->text = text;
        }
        changed = true;
        editChanged = w->kind == ControlKind::Edit;
        result = 1;
        break;
      }
      case kWmGetText:
        return CopyOut(w->text, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
      case kWmGetTextLength:
        return static_cast<LResult>(w->text.size());
      case kBmSetCheck: {
        if (w->kind != ControlKind::CheckBox && w->kind != ControlKind::RadioButton) return 0;
        int state = static_cast<int>(wParam);
        if (state == kIndeterminate && !(w->style & style::kThreeState)) state = kChecked;
        if (state != kUnchecked && state != kChecked && state != kIndeterminate) state = kChecked;
        changed = w->check != state;
        w->check = state;
        break;
      }
      case kBmGetCheck:
        return w->check;
      case kEmSetSel:
        if (w->kind != ControlKind::Edit && w->kind != ControlKind::ComboBox) return 0;
        w->selStart = static_cast<int>(static_cast<LParam>(wParam));
        w->selEnd = static_cast<int>(lParam);
        if (w->selEnd < 0 || w->selEnd > static_cast<int>(w->text.size()))
          w->selEnd = static_cast<int>(w->text.size());
        if (w->selStart < 0) w->selStart = 0;
        if (w->selStart > w->selEnd) w->selStart = w->selEnd;
        changed = true;
        result = 1;
        break;
      default: {
        Op op = OpOf(w->kind, message);
        if (op == Op::None) return 0;
        result = ItemOp(*w, op, wParam, lParam, &changed);
        break;
      }
    }
  }
  if (changed) NotifyChanged(control);
  if (editChanged) Notify(control, kEditChange);  // as the original: also for programmatic text
  return result;
}

}  // namespace detail

namespace {

// Sends the list or combo form of an operation, chosen by the control's kind.
LResult ItemMessage(Hwnd control, uint32_t listMessage, uint32_t comboMessage, WParam wp,
                    LParam lp) {
  ControlKind kind;
  {
    std::lock_guard lock(detail::StateMutex());
    detail::WindowObject* w = detail::FindLocked(control);
    if (w == nullptr) {
      platform::SetLastError(kErrorInvalidWindowHandle);
      return kListError;
    }
    kind = w->kind;
  }
  uint32_t m = kind == ControlKind::ListBox    ? listMessage
               : kind == ControlKind::ComboBox ? comboMessage
                                               : 0;
  if (m == 0) return kListError;
  return SendMessage(control, m, wp, lp);
}

WParam Index(int i) { return static_cast<WParam>(static_cast<LParam>(i)); }
LParam Text(const char* t) { return reinterpret_cast<LParam>(t ? t : ""); }

}  // namespace

int AddItem(Hwnd c, const char* text) {
  return static_cast<int>(ItemMessage(c, kLbAddString, kCbAddString, 0, Text(text)));
}
int InsertItem(Hwnd c, int index, const char* text) {
  return static_cast<int>(
      ItemMessage(c, kLbInsertString, kCbInsertString, Index(index), Text(text)));
}
int DeleteItem(Hwnd c, int index) {
  return static_cast<int>(ItemMessage(c, kLbDeleteString, kCbDeleteString, Index(index), 0));
}
bool ResetItems(Hwnd c) {
  return ItemMessage(c, kLbResetContent, kCbResetContent, 0, 0) != kListError;
}
int GetItemCount(Hwnd c) {
  return static_cast<int>(ItemMessage(c, kLbGetCount, kCbGetCount, 0, 0));
}
int GetItemText(Hwnd c, int index, char* buffer, int size) {
  TextBuffer b{buffer, size};
  return static_cast<int>(
      ItemMessage(c, kLbGetText, kCbGetLbText, Index(index), reinterpret_cast<LParam>(&b)));
}
int GetItemTextLength(Hwnd c, int index) {
  return static_cast<int>(ItemMessage(c, kLbGetTextLen, kCbGetLbTextLen, Index(index), 0));
}
bool SetItemData(Hwnd c, int index, LParam data) {
  return ItemMessage(c, kLbSetItemData, kCbSetItemData, Index(index), data) != kListError;
}
LParam GetItemData(Hwnd c, int index) {
  return ItemMessage(c, kLbGetItemData, kCbGetItemData, Index(index), 0);
}
int SetCurrentSelection(Hwnd c, int index) {
  return static_cast<int>(ItemMessage(c, kLbSetCurSel, kCbSetCurSel, Index(index), 0));
}
int GetCurrentSelection(Hwnd c) {
  return static_cast<int>(ItemMessage(c, kLbGetCurSel, kCbGetCurSel, 0, 0));
}
bool SetItemSelected(Hwnd c, int index, bool selected) {
  return ItemMessage(c, kLbSetSel, 0, selected ? 1 : 0, index) != kListError;
}
int IsItemSelected(Hwnd c, int index) {
  return static_cast<int>(ItemMessage(c, kLbGetSel, 0, Index(index), 0));
}
int GetSelectedCount(Hwnd c) { return static_cast<int>(ItemMessage(c, kLbGetSelCount, 0, 0, 0)); }
int GetSelectedItems(Hwnd c, int* indexes, int capacity) {
  if (capacity < 0) capacity = 0;
  return static_cast<int>(ItemMessage(c, kLbGetSelItems, 0, static_cast<WParam>(capacity),
                                      reinterpret_cast<LParam>(indexes)));
}
int FindItemExact(Hwnd c, int start, const char* text) {
  return static_cast<int>(
      ItemMessage(c, kLbFindStringExact, kCbFindStringExact, Index(start), Text(text)));
}
int FindItemPrefix(Hwnd c, int start, const char* text) {
  return static_cast<int>(ItemMessage(c, kLbFindString, kCbFindString, Index(start), Text(text)));
}
bool SetTabStops(Hwnd c, int count, const int* stops) {
  if (count < 0) count = 0;
  return ItemMessage(c, kLbSetTabStops, 0, static_cast<WParam>(count),
                     reinterpret_cast<LParam>(stops)) == 1;
}
int GetTabStops(Hwnd c, int* stops, int capacity) {
  ControlInfo info;
  if (!GetControlInfo(c, &info)) return 0;
  for (int i = 0; i < capacity && i < static_cast<int>(info.tabStops.size()); ++i)
    stops[i] = info.tabStops[static_cast<size_t>(i)];
  return static_cast<int>(info.tabStops.size());
}
bool SetHorizontalExtent(Hwnd c, int pixels) {
  return ItemMessage(c, kLbSetHorizontalExtent, 0, static_cast<WParam>(pixels < 0 ? 0 : pixels),
                     0) != kListError;
}
int GetHorizontalExtent(Hwnd c) {
  return static_cast<int>(ItemMessage(c, kLbGetHorizontalExtent, 0, 0, 0));
}
bool SetTopIndex(Hwnd c, int index) {
  return ItemMessage(c, kLbSetTopIndex, 0, Index(index), 0) != kListError;
}

bool LimitText(Hwnd c, int limit) {
  if (limit < 0) limit = 0;
  if (GetControlKind(c) == ControlKind::Edit && IsWindow(c))
    return SendMessage(c, kEmLimitText, static_cast<WParam>(limit), 0) == 1;
  return ItemMessage(c, 0, kCbLimitText, static_cast<WParam>(limit), 0) == 1;
}

int GetTextLimit(Hwnd c) {
  ControlInfo info;
  if (!GetControlInfo(c, &info)) return 0;
  return info.textLimit == 0 ? detail::kDefaultTextLimit : info.textLimit;
}

bool SelectEditText(Hwnd edit, int start, int end) {
  return SendMessage(edit, kEmSetSel, Index(start), end) == 1;
}

}  // namespace ui
