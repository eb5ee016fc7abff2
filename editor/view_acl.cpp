// View Access Control: the entries of one ACL file of the object shown,
// read-only, stepping through the objects selected in File Manager, with
// Edit, Test and Remove for the object shown.
#include <cstdio>
#include <cstring>

#include "aclcore/acl_list_ui.h"
#include "aclcore/placement.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr char kNoAclFile[] = "[No Access Control File found]";
constexpr char kAclFileError[] = "[Error accessing ACL file]";
constexpr int kNoKind = -1;

// The dialog is modal and opens no second View dialog, so one state serves.
struct ViewState {
  int position = 0;
  int count = 0;  // objects selected when the dialog opened
  int kind = kNoKind;  // the kind of the ACL file shown (kAclFile for a file)
  char aclPath[kAclPathSize] = {};
};
ViewState g_view;

int ChosenDirectoryKind() {
  const bool* kinds = Module().aclKind;
  for (AclKind kind : {kAclGlobal, kAclVirtualPath, kAclBrowse}) {
    if (kinds[kind]) return kind;
  }
  return kNoKind;
}

// The ACL file to show for an object whose kind, for a directory, has just
// been chosen. False after the message when a file has no ACL file name: no
// file may be read in its place.
bool BuildAclPath(ui::Hwnd dialog, const char* path, bool isDirectory, char* aclPath, int* kind) {
  if (!isDirectory) {
    *kind = kAclFile;
    if (AclFilePath(kAclFile, path, aclPath)) return true;
    ErrorBox(dialog, BoxKind::Warning, kMsgCannotBuildAclName, path);
    return false;
  }
  *kind = ChosenDirectoryKind();
  if (*kind != kNoKind && AclFilePath(static_cast<AclKind>(*kind), path, aclPath)) return true;
  if (*kind == kNoKind)
    ErrorBox(dialog, BoxKind::Warning, "Unknown type of Access Control on a directory requested");
  // Without a kind there is no ACL file to show; the list says so.
  aclPath[0] = '\0';
  *kind = kNoKind;
  return true;
}

// Makes selected item `index` the object shown. False after a message (or
// a cancelled type choice); then nothing changes.
bool LoadObject(ui::Hwnd dialog, int index) {
  char path[kPathLimit + 1];
  SelectedItemPath(index, path, sizeof path);

  uint32_t attributes = platform::GetFileAttributes(path);
  if (attributes == platform::kInvalidAttributes) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot get attributes for %s, error is %s", path,
             SystemErrorText());
    return false;
  }
  bool isDirectory = (attributes & platform::kAttrDirectory) != 0;
  if (isDirectory) {
    SaveSelection();
    CopyBounded(Selected().path, path, sizeof Selected().path);
    Selected().is_directory = true;
    intptr_t chosen = ChooseAclType(dialog);
    RestoreSelection();
    if (chosen == -1) return false;
  }
  char aclPath[kAclPathSize];
  int kind = kNoKind;
  if (!BuildAclPath(dialog, path, isDirectory, aclPath, &kind)) return false;

  CopyBounded(Selected().path, path, sizeof Selected().path);
  Selected().is_directory = isDirectory;
  CopyBounded(g_view.aclPath, aclPath, sizeof g_view.aclPath);
  g_view.kind = kind;
  return true;
}

void Show(ui::Hwnd dialog) {
  ui::Hwnd list = ui::GetDlgItem(dialog, ids::kViewList);
  ui::ResetItems(list);
  uint32_t error = kAclFileMissing;
  int lines = g_view.aclPath[0] ? LoadAclIntoList(dialog, list, g_view.aclPath, nullptr, &error) : 0;
  if (error != 0) ui::InsertItem(list, 0, error == kAclFileMissing ? kNoAclFile : kAclFileError);
  // Once there was something to remove it stays offered.
  if (lines > 0) ui::EnableWindow(ui::GetDlgItem(dialog, ids::kViewRemove), true);

  char label[64];
  snprintf(label, sizeof label, "Current %s Access Control:", KindWord(g_view.kind));
  ui::SetDlgItemText(dialog, ids::kViewLabel, label);
  char title[kPathLimit + 64];
  snprintf(title, sizeof title, "Viewing Access Control for %s", Selected().path);
  ui::SetWindowText(dialog, title);
}

void SetStepButtons(ui::Hwnd dialog) {
  ui::EnableWindow(ui::GetDlgItem(dialog, ids::kViewPrevious), g_view.position != 0);
  ui::EnableWindow(ui::GetDlgItem(dialog, ids::kViewNext), g_view.position != g_view.count - 1);
}

bool Open(ui::Hwnd dialog) {
  ui::Hwnd list = ui::GetDlgItem(dialog, ids::kViewList);
  UseDisplayLineList(list);
  g_view = ViewState{};
  g_view.count = Selected().count;

  if (g_view.count == 1) {
    const SelectedObject& selected = Selected();
    if (selected.is_directory && ChooseAclType(dialog) == -1) return false;
    if (!BuildAclPath(dialog, selected.path, selected.is_directory, g_view.aclPath, &g_view.kind))
      return false;
  } else if (!LoadObject(dialog, 0)) {
    return false;
  }
  SetStepButtons(dialog);
  Show(dialog);
  return true;
}

// Edit, Test and Remove act on the object shown, as one object.
void ForObjectShown(ui::Hwnd dialog, const char* name, ui::DialogProc proc, bool chooseKind) {
  SaveSelection();
  Selected().count = 1;
  Selected().focus = kFmFocusDirectory;
  if (!chooseKind || ChooseAclType(dialog) != -1)
    ui::DialogBox(Module().module, name, dialog, proc);
  RestoreSelection();
  Show(dialog);
}

void Step(ui::Hwnd dialog, int by) {
  int next = g_view.position + by;
  if (next < 0 || next >= g_view.count) return;
  if (!LoadObject(dialog, next)) return;
  g_view.position = next;
  SetStepButtons(dialog);
  Show(dialog);
}

}  // namespace

intptr_t ViewAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      if (!Open(dialog)) ui::EndDialog(dialog, 0);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ids::kViewClose:
        case ui::kIdCancel:
          ui::EndDialog(dialog, 0);
          return 1;
        case ids::kViewHelp:
          DialogHelp(dialog, kHelpViewAcl);
          return 1;
        case ids::kViewEdit:
          ForObjectShown(dialog, kEditSecurityDialog, EditSecurityProc, true);
          return 1;
        case ids::kViewTest:
          ForObjectShown(dialog, kTestAclDialog, TestAclProc, false);
          return 1;
        case ids::kViewRemove:
          ForObjectShown(dialog, kDeleteAclDialog, DeleteAclProc, false);
          return 1;
        case ids::kViewPrevious:
          Step(dialog, -1);
          return 1;
        case ids::kViewNext:
          Step(dialog, +1);
          return 1;
      }
      return 0;
  }
  return 0;
}

}  // namespace editor
