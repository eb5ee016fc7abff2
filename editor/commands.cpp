// The dispatch of the menu commands to their dialogs.
#include "editor/editor.h"
#include "include/server_host.h"
#include "ui/dialog.h"

namespace editor {

namespace {

intptr_t OpenDialog(const char* name, ui::DialogProc proc) {
  const ModuleState& state = Module();
  return ui::DialogBox(state.module, name, state.fileManager, proc);
}

// Read the selection and let the guard look at it; false ends the command
// (silently when the selection could not be read).
bool ReadAndGuard(const char* verb) {
  if (ReadSelection() != platform::kOk) return false;
  return GuardSelection(Module().fileManager, verb);
}

}  // namespace

const char* CommandVerb(int command) {
  switch (command) {
    case kCmdRemove: return "delete";
    case kCmdEdit: return "edit";
    case kCmdTest: return "test";
    case kCmdView: return "view";
  }
  return nullptr;
}

void RunCommand(int command) {
  ui::Hwnd owner = Module().fileManager;
  switch (command) {
    case kCmdRemove:
      if (ReadAndGuard(CommandVerb(command))) OpenDialog(kDeleteAclDialog, DeleteAclProc);
      return;

    case kCmdEdit:
      if (!ReadAndGuard(CommandVerb(command))) return;
      // With several objects there is no one kind to choose.
      if (Selected().count == 1 && OpenDialog(kChooseAclTypeDialog, ChooseAclTypeProc) == -1)
        return;
      OpenDialog(kEditSecurityDialog, EditSecurityProc);
      return;

    case kCmdFind: {
      if (ReadSelection() != platform::kOk) return;
      if (Selected().count == 0) {
        ErrorBox(owner, BoxKind::Warning,
                 "You must select an object (file/directory) to do find objects");
        return;
      }
      // 1 is OK with the options set; 0 is Cancel, -1 a dialog that could
      // not be opened: neither may start a search.
      intptr_t options = OpenDialog(kFindFilesDialog, FindFilesProc);
      if (options != 0 && options != -1) OpenDialog(kFindResultsDialog, FindResultsProc);
      return;
    }

    case kCmdTest:
      if (ReadAndGuard(CommandVerb(command))) OpenDialog(kTestAclDialog, TestAclProc);
      return;

    case kCmdFlush:
      // Said when it worked, so that a Flush is never a guess.
      if (SendServiceControl(owner, kFlushAclCacheControl, kServiceRunning))
        ErrorBox(owner, BoxKind::Information, kFlushedText, server_host::kServiceName);
      return;

    case kCmdView:
      if (ReadAndGuard(CommandVerb(command))) OpenDialog(kViewAclDialog, ViewAclProc);
      return;

    case kCmdConfigure:
      StartConfigApplet(owner);
      return;
  }
}

}  // namespace editor
