// Shared state of the ui library's sources; not part of its interface.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/inspect.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/resources.h"
#include "ui/types.h"
#include "ui/window.h"

namespace ui::detail {

struct ThreadQueue;

struct SentRequest {
  Hwnd window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
  LResult result = 0;
  bool done = false;  // written under the sender's queue mutex
  std::shared_ptr<ThreadQueue> sender;
};

struct PostedMessage {
  Hwnd window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
};

struct Timer {
  Hwnd window;
  uint32_t id;
  std::chrono::milliseconds period;
  std::chrono::steady_clock::time_point due;
};

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<SentRequest*> sent;
  std::deque<PostedMessage> posted;
  std::vector<Timer> timers;
  bool alive = true;
  bool quit = false;
  int quitCode = 0;
  bool woken = false;  // something other than a message needs the loop's attention
  Hwnd focus = Hwnd::None;
};

std::shared_ptr<ThreadQueue> CurrentQueue();
// Wakes the thread's loop (EndDialog from elsewhere, for one).
void Wake(const std::shared_ptr<ThreadQueue>& queue);

enum class WindowType { Host, Dialog, Control };

struct Item {
  std::string text;
  LParam data = 0;
  bool selected = false;
};

struct WindowObject {
  Hwnd handle = Hwnd::None;
  WindowType type = WindowType::Host;
  std::shared_ptr<ThreadQueue> thread;
  WindowProc hostProc = nullptr;
  DialogProc dialogProc = nullptr;
  Hwnd parent = Hwnd::None;  // control: its dialog; dialog: its owner
  std::string text;
  Rect rect;
  bool enabled = true;
  bool visible = true;
  LParam userData = 0;
  StockFont font = StockFont::System;
  // controls
  int id = 0;
  ControlKind kind = ControlKind::Static;
  uint32_t style = 0;
  int check = 0;
  std::vector<Item> items;
  int current = -1;  // selection (single) or caret (multiple)
  int top = 0;
  std::vector<int> tabStops;
  int horizontalExtent = 0;
  int textLimit = 0;
  int selStart = 0;
  int selEnd = 0;
  // dialogs
  std::string name;
  std::vector<Hwnd> children;
  bool shown = false;
  bool ended = false;
  intptr_t result = 0;
  int defaultId = 1;
  Menu menu = Menu::None;
};

// The window table. Hold the lock only to read or change state; never call
// a procedure or the renderer with it held.
std::mutex& StateMutex();
WindowObject* FindLocked(Hwnd window);
Hwnd AddLocked(std::unique_ptr<WindowObject> object);
void EraseLocked(Hwnd window);  // and its children
// Whether the renderer should hear of changes to this window.
bool ShownLocked(const WindowObject& object);

// Calls the window's procedure on the calling thread (its own).
LResult Dispatch(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
// Built-in handling of control messages (controls.cpp).
LResult ControlProc(Hwnd control, uint32_t message, WParam wParam, LParam lParam);
// Tells the renderer that a window changed, when its dialog is shown.
void NotifyChanged(Hwnd window);
// Sends the control's dialog a WM_COMMAND notification.
void Notify(Hwnd control, uint32_t code);

// Messages of the library's own, handled before any procedure sees them.
constexpr uint32_t kUiFirst = 0x0380;
constexpr uint32_t kUiEnable = 0x0380;      // wParam enable; returns was-disabled
constexpr uint32_t kUiShow = 0x0381;        // wParam show; returns was-visible
constexpr uint32_t kUiSetFocus = 0x0382;    // returns the previous focus
constexpr uint32_t kUiLast = 0x03FF;

// Text helpers.
int CopyOut(const std::string& text, char* buffer, int size);
std::string NameOf(ResourceName name);

constexpr int kDefaultTextLimit = 32767;

}  // namespace ui::detail
