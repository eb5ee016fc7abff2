// Message boxes, cursors, help and the open-file chooser. Each is carried out
// by the installed renderer (ui/renderer.h); these calls check and decode
// their arguments and hand the renderer a plain record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ui/resources.h"
#include "ui/types.h"

namespace ui {

// Message box flags: one button set | one icon | one default button.
constexpr uint32_t kMbOk = 0x0;
constexpr uint32_t kMbOkCancel = 0x1;
constexpr uint32_t kMbYesNoCancel = 0x3;
constexpr uint32_t kMbYesNo = 0x4;
constexpr uint32_t kMbIconError = 0x10;  // the stop sign
constexpr uint32_t kMbIconQuestion = 0x20;
constexpr uint32_t kMbIconWarning = 0x30;
constexpr uint32_t kMbIconInformation = 0x40;
constexpr uint32_t kMbDefButton1 = 0x000;
constexpr uint32_t kMbDefButton2 = 0x100;
constexpr uint32_t kMbDefButton3 = 0x200;
// Results (kIdOk 1 and kIdCancel 2 are in ui/messages.h).
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Shows a modal message box owned by `owner` (may be Hwnd::None) and returns
// the button chosen: kIdOk, kIdCancel, kIdYes or kIdNo. 0 with LastError 87
// for unknown flags, 0 with LastError 1459 when no renderer is installed.
int MessageBox(Hwnd owner, const char* text, const char* title, uint32_t flags);

// Cursors. The system cursors, and cursor resources of a module
// (Cursor::None with LastError 1814 when missing). Loading the same cursor
// again gives the same handle; cursors are never released.
enum class SystemCursor { Arrow, Wait, IBeam, Help };
Cursor LoadSystemCursor(SystemCursor which);
Cursor LoadCursorResource(Module module, ResourceName name);
// Makes `cursor` the current one (Cursor::None hides it) and returns the one
// it replaces.
Cursor SetCursor(Cursor cursor);
Cursor GetCursor();
// A readable name: "arrow", "wait", "ibeam", "help", "<module>#<id>" or
// "<module>:<name>", "none".
int CursorName(Cursor cursor, char* buffer, int size);

// Help requests (the help file itself is outside): open the file at a topic,
// as a pop-up, or close it.
constexpr uint32_t kHelpContext = 0x0001;       // data = context number
constexpr uint32_t kHelpQuit = 0x0002;          // data unused
constexpr uint32_t kHelpContextPopup = 0x0008;  // data = context number
bool WinHelp(Hwnd owner, const char* helpFile, uint32_t command, uintptr_t data);

// The open-file chooser. `filter` is a list of pairs of terminated strings,
// description then pattern, ended by an empty string:
// "SACL File(*.SAC)\0*.sac\0All Files(*.*)\0*.*\0\0". filterIndex counts pairs
// from 1 (0 taken as 1). On OK the chosen full path is copied into `file`;
// a path that does not fit (fileSize - 1 characters) fails with LastError 122.
constexpr uint32_t kOfnHideReadOnly = 0x0004;
constexpr uint32_t kOfnPathMustExist = 0x0800;
constexpr uint32_t kOfnFileMustExist = 0x1000;
struct OpenFileName {
  Hwnd owner = Hwnd::None;
  const char* filter = nullptr;
  int filterIndex = 1;
  char* file = nullptr;  // in: initial file name (may be empty); out: the chosen path
  int fileSize = 0;
  const char* initialDirectory = nullptr;
  const char* title = nullptr;
  const char* defaultExtension = nullptr;
  uint32_t flags = 0;
};
// True when a file was chosen; false when cancelled (LastError left 0) or on
// failure (LastError set).
bool GetOpenFileName(OpenFileName* request);

}  // namespace ui
