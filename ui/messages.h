// Messages: one queue per thread, posted and sent messages, timers, pumping.
//
// A window belongs to the thread that created it. PostMessage puts a message
// at the end of that thread's queue: it is handled after the message being
// handled now, the next time the thread pumps (a modal loop, RunMessageLoop,
// PumpMessages). SendMessage from the window's own thread calls the
// procedure at once; from another thread it waits until the window's thread
// handles the message inside its message loop, and while it waits it handles
// messages sent to its own thread, so two threads sending to each other never
// deadlock.
#pragma once
#include <cstdint>
#include <functional>

#include "ui/types.h"

namespace ui {

// Window messages (the numbers the original uses).
constexpr uint32_t kWmCreate = 0x0001;      // host window; lParam = the create parameter
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmSetText = 0x000C;     // lParam = const char*
// wParam = buffer size, lParam = char*; returns length copied
constexpr uint32_t kWmGetText = 0x000D;
constexpr uint32_t kWmGetTextLength = 0x000E;
// a dialog that ignores it gets the Cancel command (id 2)
constexpr uint32_t kWmClose = 0x0010;
// wParam = control to get the focus, lParam = the DialogBoxParam parameter
constexpr uint32_t kWmInitDialog = 0x0110;
// wParam = MakeCommand(id, code), lParam = control window (0 for menus)
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmTimer = 0x0113;       // wParam = timer id
// F1 in a dialog; wParam = id of the control with the focus (0: none), lParam = that control
constexpr uint32_t kWmHelp = 0x0053;
// to the capture window; lParam = MakePoint(x, y) in dialog units
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmUser = 0x0400;        // private messages are kWmUser + n

// Command ids of the standard buttons and notification codes of WM_COMMAND.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr uint32_t kButtonClicked = 0;      // BN_CLICKED
constexpr uint32_t kListSelChange = 1;      // LBN_SELCHANGE (list boxes with style::kNotify)
constexpr uint32_t kListDoubleClick = 2;    // LBN_DBLCLK (list boxes with style::kNotify)
constexpr uint32_t kComboSelChange = 1;     // CBN_SELCHANGE
constexpr uint32_t kComboDoubleClick = 2;
constexpr uint32_t kComboEditChange = 5;    // CBN_EDITCHANGE: the user changed the edit text
// EN_CHANGE: the edit text changed (also by SetWindowText)
constexpr uint32_t kEditChange = 0x0300;

inline WParam MakeCommand(int id, uint32_t code) {
  return static_cast<WParam>((static_cast<uint32_t>(id) & 0xFFFFu) | (code << 16));
}
inline int CommandId(WParam w) { return static_cast<int>(w & 0xFFFFu); }
inline uint32_t CommandCode(WParam w) { return static_cast<uint32_t>((w >> 16) & 0xFFFFu); }
inline LParam MakePoint(int x, int y) {
  return static_cast<LParam>((static_cast<uint32_t>(x) & 0xFFFFu) |
                             ((static_cast<uint32_t>(y) & 0xFFFFu) << 16));
}
inline int PointX(LParam p) { return static_cast<int16_t>(p & 0xFFFF); }
inline int PointY(LParam p) { return static_cast<int16_t>((p >> 16) & 0xFFFF); }

// Queues the message for the window's thread. False with LastError 1400 for
// a window that does not exist.
bool PostMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam);

// Delivers the message and returns the procedure's result (0 when the window
// does not exist, LastError 1400, or is destroyed before it handles the
// message). See the top of this file for the cross-thread rule.
LResult SendMessage(Hwnd window, uint32_t message, WParam wParam, LParam lParam);

// SendMessage to the dialog's control `id`; 0 with LastError 1421 when the
// dialog has no such control.
LResult SendDlgItemMessage(Hwnd dialog, int id, uint32_t message, WParam wParam, LParam lParam);

// Handles every message waiting for the calling thread: first those sent from
// other threads, then posted ones in order, then due timers, until none is
// left (messages posted meanwhile are handled too). Returns whether it
// handled any. Renderers call it from their loops.
bool PumpMessages();

// Handles only the messages sent to this thread from other threads, at most
// `limit` of them (-1: all that wait); returns how many. For code that must
// wait without dispatching posted messages.
int ServiceSentMessages(int limit = -1);

// Blocks the calling thread until done() is true or timeoutMs passes (-1: no
// limit), handling meanwhile only the messages other threads send to it
// (posted ones wait). done() is tested after every handled message, after
// WakeThread, and every 10 ms. For a window thread that waits for a worker
// which may itself be waiting in SendMessage to this thread (cancelling a
// search). Returns whether done() became true.
bool WaitServicingSentMessages(const std::function<bool()>& done, int timeoutMs);

// Wakes the thread that owns the window if it waits in WaitMessage or
// WaitServicingSentMessages (a worker calls it when it has finished).
void WakeThread(Hwnd window);

// Blocks until the calling thread has a message waiting (sent, posted or a
// due timer) or timeoutMs passes (-1: no limit). Returns whether one waits.
bool WaitMessage(int timeoutMs);

// Runs the thread's message loop until PostQuitMessage; returns its code.
int RunMessageLoop();
void PostQuitMessage(int exitCode);
// For a program that pumps its own messages: takes a pending quit (storing
// its code when `exitCode` is given) and returns true; false when none waits.
bool TakeQuitMessage(int* exitCode);

// Timers: every elapseMs the window receives kWmTimer with timerId, when its
// thread pumps. SetTimer on an existing id restarts it. Returns timerId, or 0
// for a window that does not exist. KillTimer returns false for an unknown one.
uint32_t SetTimer(Hwnd window, uint32_t timerId, uint32_t elapseMs);
bool KillTimer(Hwnd window, uint32_t timerId);

}  // namespace ui
