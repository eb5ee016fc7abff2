// The File Manager extension interface: what a file manager host offers an
// extension module and what it expects of it. The host loads the module,
// calls its one export FMExtensionProc with its own window, a 16-bit code
// and a pointer-sized parameter, and answers the extension's queries sent to
// that window as messages (ui::SendMessage).
//
// Records keep their texts in fixed-size buffers; a limit counts characters
// without the terminator.
#pragma once
#include <cstdint>

#include "ui/messages.h"
#include "ui/types.h"

// The entry point every extension exports (by this name, with C linkage).
// `code` is an event (kFmEvent...) or one of the extension's own menu
// commands (the item's number, without the menu delta).
extern "C" {
typedef ui::LResult (*FmExtensionProcFn)(ui::Hwnd fileManager, uint16_t code, ui::LParam param);
}
constexpr char kFmExtensionProcName[] = "FMExtensionProc";

// Events, with their parameter.
constexpr uint16_t kFmEventLoad = 100;          // FMS_LOAD*
constexpr uint16_t kFmEventUnload = 101;        // 0
constexpr uint16_t kFmEventInitMenu = 102;      // the extension's popup menu (ui::Menu)
constexpr uint16_t kFmEventUserRefresh = 103;   // 0
constexpr uint16_t kFmEventSelChange = 104;     // 0: the host's selection changed
constexpr uint16_t kFmEventToolbarLoad = 105;   // FMS_TOOLBARLOAD*
constexpr uint16_t kFmEventHelpString = 106;    // FMS_HELPSTRING*
constexpr uint16_t kFmEventHelpMenuItem = 107;  // the command number

// Load (event 100): the host supplies the delta, the extension fills in the
// rest. The extension's item n has the menu identifier menuDelta + n once
// the host has taken the popup into its menu bar.
constexpr int kFmMenuNameLimit = 39;  // menuName holds 40 bytes
// The size the extension puts in `size`: the record's size as the interface
// numbers it (a version mark, independent of this platform's pointer size).
constexpr uint32_t kFmsLoadSize = 52;
struct FMS_LOAD {
  uint32_t size = 0;
  char menuName[kFmMenuNameLimit + 1] = {};
  ui::Menu menu = ui::Menu::None;  // a popup, owned by the extension
  uint16_t menuDelta = 0;
};

// Toolbar (event 105): the extension points `buttons` at its own table,
// which stays valid while it is loaded. Button images come from the bitmap
// resource `bitmapId` of the extension's module, one 16-pixel-wide image
// per bitmap, in button order.
struct EXT_BUTTON {
  uint16_t command = 0;       // the extension's command number
  uint16_t helpStringId = 0;  // string resource of the extension's module
  uint16_t style = 0;         // 0: a plain push button
};
constexpr uint32_t kFmsToolbarLoadSize = 20;  // as kFmsLoadSize
struct FMS_TOOLBARLOAD {
  uint32_t size = 0;
  const EXT_BUTTON* buttons = nullptr;
  uint16_t buttonCount = 0;
  uint16_t bitmapCount = 0;
  uint16_t bitmapId = 0;
};
constexpr int kFmToolbarImageWidth = 16;

// Help string (event 106): the text shown in the status bar for a command
// (-1: the extension's menu title itself).
constexpr int kFmHelpTextLimit = 127;  // text holds 128 bytes
struct FMS_HELPSTRING {
  int command = 0;
  ui::Menu menu = ui::Menu::None;
  char text[kFmHelpTextLimit + 1] = {};
};

// Queries, sent to the host's window.
//   FM_GETFOCUS        -> the focus code below
//   FM_GETDRIVEINFO    lParam = FMS_GETDRIVEINFO*; fills it, returns 1
//   FM_GETSELCOUNTLFN  -> the number of selected items, long names included
//   FM_GETFILESELLFN   wParam = index (0 .. count-1, in the host's order),
//                      lParam = FMS_GETFILESEL*; fills it and returns 1,
//                      or 0 for an index out of range (the record is then
//                      left empty)
constexpr uint32_t FM_GETFOCUS = ui::kWmUser + 0x0200;
constexpr uint32_t FM_GETDRIVEINFO = ui::kWmUser + 0x0201;
constexpr uint32_t FM_GETSELCOUNTLFN = ui::kWmUser + 0x0203;
constexpr uint32_t FM_GETFILESELLFN = ui::kWmUser + 0x0205;

// Focus codes (FM_GETFOCUS).
constexpr int kFmFocusDirectory = 1;  // the directory window's file list
constexpr int kFmFocusTree = 2;       // the directory tree
constexpr int kFmFocusDrives = 3;     // the drive bar
constexpr int kFmFocusSearch = 4;     // a search results window

constexpr int kFmPathLimit = 259;  // path buffers hold 260 bytes
constexpr int kFmVolumeLimit = 13;
constexpr int kFmShareLimit = 127;

struct FMS_GETDRIVEINFO {
  uint32_t totalSpace = 0;  // in KB, capped
  uint32_t freeSpace = 0;
  char path[kFmPathLimit + 1] = {};  // the tree's current directory
  char volume[kFmVolumeLimit + 1] = {};
  char share[kFmShareLimit + 1] = {};  // the universal name, when the drive has one
};

struct FMS_GETFILESEL {
  uint64_t time = 0;  // last write, 100 ns since 1601 (as the original)
  uint32_t size = 0;  // in bytes, capped at 0xFFFFFFFF
  uint8_t attributes = 0;
  char name[kFmPathLimit + 1] = {};  // full path
};
