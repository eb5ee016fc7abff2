// Windows and their state: host windows, dialog items, text, enabled and
// visible state, check state, focus, user data.
//
// Every call may be made from any thread: a change to a window owned by
// another thread is carried out by that thread (as a sent message), so a
// window's state only ever changes on its own thread. A call on a window
// that does not exist fails with LastError 1400.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/resources.h"
#include "ui/types.h"

namespace ui {

// A top-level window of a host program, handled by `proc`, which first
// receives kWmCreate with createParam. Owned by the calling thread.
Hwnd CreateHostWindow(const char* title, WindowProc proc, LParam createParam);

// The default handling of a host window's messages (text, close: destroys).
LResult DefWindowProc(Hwnd window, uint32_t message, WParam wParam, LParam lParam);

// Destroys the window and its controls (kWmDestroy first). A dialog is ended
// with EndDialog instead; destroying it ends its modal loop with result -1.
bool DestroyWindow(Hwnd window);
bool IsWindow(Hwnd window);

// The control with that id in the dialog, or Hwnd::None with LastError 1421.
Hwnd GetDlgItem(Hwnd dialog, int id);
// The control's id; 0 for a window that is not a control.
int GetDlgCtrlID(Hwnd control);
// A control's dialog; a dialog's owner; Hwnd::None for a host window.
Hwnd GetParent(Hwnd window);

// Window text: a dialog's title, a control's text. For a drop-down list combo
// the text is that of its selected item, and setting it selects the first
// item of that text (false when there is none). Setting an edit control's
// text sends kEditChange to its dialog, as the original does.
bool SetWindowText(Hwnd window, const char* text);
// Copies at most size - 1 characters, always terminated when size > 0;
// returns the number copied (0 on failure).
int GetWindowText(Hwnd window, char* buffer, int size);
int GetWindowTextLength(Hwnd window);

bool SetDlgItemText(Hwnd dialog, int id, const char* text);
int GetDlgItemText(Hwnd dialog, int id, char* buffer, int size);  // as GetWindowText
bool SetDlgItemInt(Hwnd dialog, int id, long value);              // decimal text

// Enabled state. EnableWindow returns whether the window WAS disabled.
bool EnableWindow(Hwnd window, bool enable);
bool IsWindowEnabled(Hwnd window);

// Repaints the window's dialog now with its current state, without handling
// any input or queued message: how work that runs in the window thread shows
// its progress. False for a window that does not exist.
bool UpdateWindow(Hwnd window);

// Visibility. ShowWindow returns whether the window WAS visible.
bool ShowWindow(Hwnd window, bool show);
bool IsWindowVisible(Hwnd window);

// Keyboard focus of the calling thread's windows. SetFocus returns the window
// that had it (Hwnd::None when none did).
Hwnd SetFocus(Hwnd window);
Hwnd GetFocus();

// Check state of check boxes and radio buttons: 0 unchecked, 1 checked,
// 2 indeterminate (three-state boxes only; others take 2 as 1). Setting it
// sends no notification.
constexpr int kUnchecked = 0;
constexpr int kChecked = 1;
constexpr int kIndeterminate = 2;
bool CheckDlgButton(Hwnd dialog, int id, int state);
int IsDlgButtonChecked(Hwnd dialog, int id);  // 0 for a missing control
// Checks `check` and unchecks every other control whose id lies in
// first..last (whatever its kind, as the original does).
bool CheckRadioButton(Hwnd dialog, int firstId, int lastId, int checkId);

// A value the window's owner keeps with it (GWL_USERDATA). Set returns the
// previous value.
LParam SetWindowUserData(Hwnd window, LParam value);
LParam GetWindowUserData(Hwnd window);

// Fonts: the stock fonts a dialog can give a control.
enum class StockFont { System, AnsiFixed };
bool SetWindowFont(Hwnd window, StockFont font);
StockFont GetWindowFont(Hwnd window);

// Mouse capture: while a window has it, a user's click on any control of the
// window's dialog arrives at the capture window as kWmLButtonDown at the
// control's centre instead of clicking the control.
Hwnd SetCapture(Hwnd window);  // returns the previous capture window
bool ReleaseCapture();
Hwnd GetCapture();
// The visible control of the dialog under the point (dialog units), or the
// dialog itself when there is none.
Hwnd ChildWindowFromPoint(Hwnd dialog, int x, int y);

// What a window is: its control kind and style flags, its id; for a dialog,
// its resource name (copied as GetWindowText). IsDialog tells them apart.
bool IsDialog(Hwnd window);
ControlKind GetControlKind(Hwnd control);
uint32_t GetControlStyle(Hwnd control);
int GetDialogName(Hwnd dialog, char* buffer, int size);

}  // namespace ui
