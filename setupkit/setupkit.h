// The Setup Toolkit stand-in: the frame, symbols, the dialog library
// "mscuistf.dll", setup.inf, the copy list, program groups and message
// boxes that an installer's main sequence runs on. It uses ui/ and
// platform/ only and knows nothing of what it installs.
//
// Everything runs on the thread that called InitializeFrame.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/types.h"

namespace setupkit {

// --- Frame and installation -------------------------------------------

// Creates the frame window from the command line. >0 on success; 0 or less
// ends the installer without a message.
int InitializeFrame(const char* commandLine);
ui::Hwnd HwndFrame();
ui::Module HinstFrame();
// The frame's title (what a person sees above the dialogs).
bool SetFrameTitle(const char* title);
const char* FrameTitle();
// Told when the title changes (the terminal shows it on the frame).
void SetFrameTitleListener(std::function<void(const char*)> listener);
// Shows bitmap `id` of `module` in the frame; false when there is none.
bool FSetBitmap(const char* module, int id);
// Prepares the installation for the frame. False on failure.
bool FInitializeInstall(ui::Module instance, ui::Hwnd frame);
void TerminateFrame();
void TerminateInstall();

// --- Symbols ----------------------------------------------------------

// Copies the symbol's value (empty when unset) into `buffer`, cut to
// size-1 and terminated, and returns the length of the whole value, so a
// result >= size means it did not fit.
size_t CbGetSymbolValue(const char* name, char* buffer, size_t size);
bool FSetSymbolValue(const char* name, const char* value);

// Symbols the Toolkit itself keeps.
constexpr char kSymbolSourceDir[] = "STF_SRCDIR";  // the installer's folder, with a backslash
constexpr char kSymbolEvent[] = "DLGEVENT";        // how the last dialog ended
constexpr char kSymbolCheckItems[] = "CheckItemsOut";
constexpr char kSymbolEditIn[] = "EditTextIn";
constexpr char kSymbolEditFocus[] = "EditFocus";
constexpr char kSymbolEditOut[] = "EditTextOut";
// A second line some dialogs show (dialog 119: which programs still run).
constexpr char kSymbolDetail[] = "STF_DETAIL";

// The event texts a dialog leaves in DLGEVENT.
constexpr char kEventContinue[] = "CONTINUE";
constexpr char kEventBack[] = "BACK";
constexpr char kEventCancel[] = "CANCEL";
constexpr char kEventExit[] = "EXIT";

// --- Dialogs ----------------------------------------------------------

// The dialog library: its name, and its dialogs by number.
constexpr char kDialogLibrary[] = "mscuistf.dll";
// Registers the library's dialogs, strings and bitmap 114; safe to repeat.
ui::Module LoadDialogLibrary();
void FreeDialogLibrary();

// The library's dialog procedures. Each ends its dialog with an event in
// DLGEVENT: Continue, Back, Cancel (also Escape and the close box) or Exit.
intptr_t FInfoDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t FInfo0DlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t FCheckDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t FEditDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t FQuitDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t FHelpDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);

// Shows dialog `id` of the library over `parent` with `proc` until it ends
// with an event; its Help button shows dialog `helpId` with `helpProc`
// (helpId 0: no help). False when the dialog cannot be shown.
bool FDoDialogExt(ui::Hwnd parent, int id, ui::DialogProc proc, int helpId,
                  ui::DialogProc helpProc);
// Unattended runs: a dialog that the answers do not cover (no section for
// it, or its steps used up while it stays open) ends the run instead of
// waiting for someone. The runner marks it and ends that dialog; from then
// on FDoDialogExt shows nothing and returns false, and the installer stops.
void MarkDialogUnanswered();
bool DialogLeftUnanswered();

// Closes the given number of the Toolkit's open dialogs (-1: all). Dialogs
// end with their event, so this only forgets them; true.
bool FKillNDialogs(int count);

// Whether `path` is a valid directory path to install into: a drive
// letter, a colon, a backslash, and components that are valid names.
bool FValidDir(const char* path);

// --- setup.inf and the copy list ----------------------------------------

// Reads setup.inf (its format: setupkit/README.md). False on a missing or
// malformed file, with the reason in InfError().
bool FOpenInf(const char* path);
const std::string& InfError();

void ResetCopyList();
// Adds every file of `section` from `sourceDir` to `destDir` (both with or
// without their trailing backslash). False when the section is not in
// setup.inf or a file it names is missing.
bool FAddSectionFilesToCopyList(const char* section, const char* sourceDir, const char* destDir);
// Files and bytes on the list.
int CopyListFiles();
uint64_t CopyListBytes();

// Result codes of the copy.
constexpr int kGrcOkay = 0;
constexpr int kGrcUserQuit = 48;
// Copies the list, showing the files and bytes done in a progress dialog
// whose Stop button ends the copy with kGrcUserQuit (what was copied
// stays). Another failure gives the system error of the file that failed.
// Replacement temporaries that a killed copy left in a destination folder
// are removed before the folder's first file.
int GrcCopyFilesInCopyList(ui::Module instance);
// The file the last failed copy stopped at.
const std::string& CopyFailedFile();
// The files the copy wrote, in order (all of them once it succeeded).
const std::vector<std::string>& CopiedFiles();

// --- Cursors and message boxes -----------------------------------------

ui::Cursor HShowWaitCursor();
bool FRestoreCursor(ui::Cursor previous);
int DoMsgBox(const char* text, const char* caption, uint32_t flags);

// --- Program groups ------------------------------------------------------

// Groups and items are kept as freedesktop Desktop Entry files below
// <prefix>/applications: a group is a folder with a "<group>.directory"
// file, an item a "<item>.desktop" file in it.
constexpr int kCmoNone = 0;
constexpr int kCmoOverwrite = 1024;  // replace an item of the same name
bool FCreateProgManGroup(const char* group, const char* path, int cmo);
bool FShowProgManGroup(const char* group, int showCommand, int cmo);
// `item` may carry its icon file after a comma ("Readme,C:\x\README.ICO").
bool FCreateProgManItem(const char* group, const char* item, const char* commandLine,
                        const char* other, int cmo);
// The native folder of a group (for tests and the uninstaller).
std::string ProgramGroupFolder(const char* group);

}  // namespace setupkit
