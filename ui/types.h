// Handles, message parameters and result codes shared by every ui/ call.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace ui {

// Handles are plain numbers, never pointers: a stale handle is detected
// (LastError kInvalidWindowHandle) instead of touching freed memory. They are
// pointer-sized so that they fit in an LParam, as the original's do.
enum class Hwnd : uintptr_t { None = 0 };
enum class Module : uintptr_t { None = 0 };
enum class Menu : uintptr_t { None = 0 };
enum class Cursor : uintptr_t { None = 0 };

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

inline LParam ToParam(Hwnd w) { return static_cast<LParam>(w); }
inline Hwnd HwndFromParam(LParam p) { return static_cast<Hwnd>(static_cast<uintptr_t>(p)); }

// A window procedure (host windows) and a dialog procedure. A dialog
// procedure returns non-zero when it handled the message; for a message sent
// to a dialog, SendMessage returns what the procedure returned.
using WindowProc = LResult (*)(Hwnd window, uint32_t message, WParam wParam, LParam lParam);
using DialogProc = intptr_t (*)(Hwnd dialog, uint32_t message, WParam wParam, LParam lParam);

// Rectangle in dialog units (a column is 4 units wide, a row 8 units high).
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Win32 codes the window calls leave in platform::LastError.
constexpr platform::Status kErrorInvalidWindowHandle = 1400;
constexpr platform::Status kErrorInvalidMenuHandle = 1401;
constexpr platform::Status kErrorInvalidCursorHandle = 1402;
constexpr platform::Status kErrorWindowNotDialog = 1420;
constexpr platform::Status kErrorControlIdNotFound = 1421;
constexpr platform::Status kErrorNoInteractiveRenderer = 1459;  // no renderer installed
constexpr platform::Status kErrorResourceNameNotFound = 1814;

// List and combo operations answer -1 on failure, as the original's do.
constexpr LResult kListError = -1;

}  // namespace ui
