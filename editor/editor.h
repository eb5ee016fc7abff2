// The Access Control Editor's module state and the calls every dialog of the
// editor shares: the selection read from File Manager with its stack of saved
// copies, the guard against acting on ACL files, message boxes and the text
// of the last system error.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "aclcore/acl_list_ui.h"
#include "include/acl_kind.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "ui/resources.h"
#include "ui/types.h"

namespace editor {

constexpr char kModuleName[] = "aclfm.dll";
using ::kEditorTitle;  // aclcore/acl_list_ui.h: its warnings share the title
constexpr char kMenuTitle[] = "&Vantoria";
constexpr char kMenuResource[] = "QUIRNMENU";
constexpr int kHelpCursorResource = 106;
constexpr int kToolbarBitmapResource = 111;
constexpr char kHelpFileName[] = "\\WEBMAIN.HLP";
constexpr char kFallbackSystemDirectory[] = "C:\\WINDOWS\\SYSTEM32";

// The commands of the menu, by number.
constexpr int kCmdRemove = 2;
constexpr int kCmdEdit = 3;
constexpr int kCmdFind = 4;
constexpr int kCmdTest = 5;
constexpr int kCmdFlush = 6;
constexpr int kCmdView = 7;
constexpr int kCmdConfigure = 8;

// The dialogs the commands open (resource names compare without regard to
// case).
constexpr char kDeleteAclDialog[] = "DELETEACL";
constexpr char kDelConfirmDialog[] = "DELCONFIRM";
constexpr char kChooseAclTypeDialog[] = "CHOOSEACLTYPE";
constexpr char kDeleteAclTypeDialog[] = "DELETEACLTYPE";
constexpr char kEditSecurityDialog[] = "EDITSECURITY";
constexpr char kFindFilesDialog[] = "FINDFILES";
constexpr char kFindResultsDialog[] = "FINDRESULTS";
constexpr char kTestAclDialog[] = "TESTACL";
constexpr char kViewAclDialog[] = "ViewACL";

constexpr int kPathLimit = 259;

// What a command acts on. path is read only when count is 1; otherwise it
// keeps its last value.
struct SelectedObject {
  int count = 0;
  int focus = 0;  // File Manager's focus code
  bool is_directory = false;
  char path[kPathLimit + 1] = {};
};

// Saved copies of the selection; nesting is bounded by the dialogs that can
// open one another, far below this.
constexpr int kSelectionStackCapacity = 16;

struct ModuleState {
  ui::Module module = ui::Module::None;
  ui::Hwnd fileManager = ui::Hwnd::None;
  uint16_t menuDelta = 0;
  ui::Menu menu = ui::Menu::None;     // the popup handed to File Manager
  ui::Menu menuBar = ui::Menu::None;  // the loaded resource that holds it
  ui::Cursor waitCursor = ui::Cursor::None;
  ui::Cursor arrowCursor = ui::Cursor::None;
  ui::Cursor helpCursor = ui::Cursor::None;
  char helpFile[kPathLimit + 1] = {};

  SelectedObject selected;
  SelectedObject saved[kSelectionStackCapacity];
  int savedCount = 0;
  int savesDropped = 0;  // saves beyond the capacity, matched by no-op restores

  bool aclKind[kAclKindCount] = {};  // the kinds chosen by the ACL type dialogs
  bool flushChoice = false;          // the edit dialog's "&Flush Cache", until unload
  bool contextHelp = false;          // the edit dialog's "Context &Help" mode
};

ModuleState& Module();
inline SelectedObject& Selected() { return Module().selected; }

// Process attach: registers the editor's resources under "aclfm.dll" and
// records the module handle. Safe to call more than once.
void ProcessAttach();

// The editor's resources (menu, strings, cursor, toolbar bitmap, dialogs),
// and registering them under kModuleName.
ui::ResourceTable EditorResourceTable();
ui::Module RegisterEditorResources();

// Reads File Manager's selection into Selected(). 0, or the system error of
// the failed attribute query (the command is then dropped silently).
platform::Status ReadSelection();

// The full path of File Manager's selected item `index` (FM_GETFILESELLFN)
// into `path` (of `size` bytes); empty for an index out of range.
void SelectedItemPath(int index, char* path, size_t size);

// Push and pop of all four fields; every save is matched by one restore.
void SaveSelection();
void RestoreSelection();

// Makes `path` the one selected object (focus on the directory window), a
// directory when its attributes say so; a failed query is shown over `owner`
// and the object taken as a file. Callers save the selection first.
void SelectOneObject(ui::Hwnd owner, const char* path);

// True when the command may go on; otherwise a warning has been shown.
bool GuardSelection(ui::Hwnd owner, const char* verb);

// The editor's message boxes, titled kEditorTitle.
enum class BoxKind {
  Warning,      // warning icon, OK
  Question,     // warning icon, Yes and No, No the default; only Yes goes ahead
  Information,  // information icon, OK: the service reports
};
// Formats like printf (bounded); returns the button chosen.
int ErrorBox(ui::Hwnd owner, BoxKind kind, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int ErrorBoxV(ui::Hwnd owner, BoxKind kind, const char* format, va_list args);

// The text of the calling thread's last system error, in a module-wide
// buffer of 256 bytes that the next call overwrites. Lines are wrapped at 80
// characters; a code without a text gives "Cannot translate error %d"; code
// 0 gives kNoSystemErrorText.
constexpr int kSystemErrorTextSize = 256;
constexpr char kNoSystemErrorText[] = "unknown (the system gave no error code)";
const char* SystemErrorText();

// The guard's verbs, per command ("delete", "edit", "test", "view").
const char* CommandVerb(int command);
// The status-bar help string of a command (-1: the menu title), or null.
const char* CommandHelpString(int command);
// The help file context of a command (2..8), or 0.
uint32_t CommandHelpContext(int command);

// Runs a menu command (2..8); other numbers do nothing.
void RunCommand(int command);

// File Manager's entry point (exported by the module as FMExtensionProc).
ui::LResult ExtensionProc(ui::Hwnd fileManager, uint16_t code, ui::LParam param);

// The server commands: flush the server's ACL cache, start the
// configuration applet.
constexpr uint32_t kFlushAclCacheControl = 128;
constexpr uint32_t kServiceRunning = 4;
// What Flush Server ACL Cache says once the service has done it.
constexpr char kFlushedText[] =
    "The %s server has emptied its ACL cache: changed File and Browse Access Control and passwords take "
    "effect now.";
// True when the service took the control and is in the expected state
// afterwards; every other outcome has been reported.
bool SendServiceControl(ui::Hwnd owner, uint32_t control, uint32_t expectedState);
void StartConfigApplet(ui::Hwnd owner);

// The dialog procedures of the commands' dialogs.
intptr_t DeleteAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t ChooseAclTypeProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam,
                           ui::LParam lParam);
intptr_t DeleteAclTypeProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam,
                           ui::LParam lParam);
intptr_t EditSecurityProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam,
                          ui::LParam lParam);
intptr_t FindFilesProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t FindResultsProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam,
                         ui::LParam lParam);
intptr_t TestAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);
intptr_t ViewAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);

// The ACL type dialogs for the selection's object, owned by `owner`; they
// leave their answer in Module().aclKind.
// CHOOSEACLTYPE: -1 cancelled; 0 not shown (a file, or a directory that can
// only have a Browse ACL; the Browse flag is set); 1 OK, the chosen kind set.
intptr_t ChooseAclType(ui::Hwnd owner);
// DELETEACLTYPE: -1 cancelled (also when the directory could not be
// examined); 0 nothing to remove; 1 the kinds flagged (none for a file).
intptr_t ChooseAclTypesToRemove(ui::Hwnd owner);
// The kind's word in labels ("Global", ..., "File"); a directory whose kind
// was not settled is edited as Browse, so any other value reads "Browse".
const char* KindWord(int kind);

// The help contexts of the ACL type dialogs and the View dialog.
constexpr uint32_t kHelpAclType = 4511;
constexpr uint32_t kHelpViewAcl = 4556;

// Opens the help file at `context` (HELP_CONTEXT) for a dialog.
void DialogHelp(ui::Hwnd dialog, uint32_t context);

// The look of the lists that show display lines (View, Test results): the
// fixed-pitch font, one tab stop at 80 dialog units and a horizontal
// scroll extent of 1600 pixels.
void UseDisplayLineList(ui::Hwnd list);

}  // namespace editor
