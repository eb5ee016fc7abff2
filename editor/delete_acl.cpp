// Remove Access Control: deletes the ACL files of the selected objects, the
// directory kinds picked in DELETEACLTYPE or a file's File ACL, asking for
// each object in DELCONFIRM unless told "Yes to All". The NOBROWSE mark and
// the ACL directories stay.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aclcore/placement.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

// What DELCONFIRM gives.
constexpr intptr_t kConfirmedYes = 1;
constexpr intptr_t kConfirmedCancel = 2;
constexpr intptr_t kConfirmedYesToAll = 6;
constexpr intptr_t kConfirmedNo = 7;

constexpr char kNotCompleted[] = "Unable to remove Access Control on all selected Objects";
constexpr char kNotCompletedCaption[] = "Operation not fully completed";

// The part of a path after its last backslash; the whole path when there
// is none.
const char* NameOf(const char* path) {
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

// DELCONFIRM for the selection's object; its parameter is the removal's
// ask flag, cleared by "Yes to &All".
intptr_t ConfirmProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
  switch (message) {
    case ui::kWmInitDialog:
      ui::SetWindowUserData(dialog, lParam);
      ui::SetDlgItemText(dialog, ids::kConfirmPath, Selected().path);
      if (Selected().count == 1) {
        ui::EnableWindow(ui::GetDlgItem(dialog, ids::kConfirmYesToAll), false);
        ui::EnableWindow(ui::GetDlgItem(dialog, ui::kIdCancel), false);
      }
      return 1;
    case ui::kWmClose:
      // Closed by its frame: the removal stops, nothing more is removed.
      ui::EndDialog(dialog, kConfirmedCancel);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ui::kIdOk:
          ui::EndDialog(dialog, kConfirmedYes);
          return 1;
        case ids::kConfirmYesToAll:
          *reinterpret_cast<bool*>(ui::GetWindowUserData(dialog)) = false;
          ui::EndDialog(dialog, kConfirmedYesToAll);
          return 1;
        case ids::kConfirmNo:
          ui::EndDialog(dialog, kConfirmedNo);
          return 1;
        case ui::kIdCancel:
          ui::EndDialog(dialog, kConfirmedCancel);
          return 1;
      }
      return 0;
  }
  return 0;
}

// Any result but the four answers, a confirmation that could not be shown
// included, counts as "&Cancel": nothing is removed without a "&Yes".
intptr_t Confirm(ui::Hwnd dialog, bool* ask) {
  intptr_t answer = ui::DialogBoxParam(Module().module, kDelConfirmDialog, dialog, ConfirmProc,
                                       reinterpret_cast<ui::LParam>(ask));
  if (answer == kConfirmedYes || answer == kConfirmedYesToAll || answer == kConfirmedNo) return answer;
  return kConfirmedCancel;
}

// Makes one ACL file normal and deletes it, under the lock every writer of
// it takes (a save reading it meanwhile would write its lines back). A
// missing file or folder means there was nothing to remove.
AclRemoval DeleteAclFile(ui::Hwnd dialog, AclKind kind, const char* path) {
  platform::ReplaceLock* lock = LockAclFile(kind, path);
  if (!lock) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot delete file %s, error is %s. Access Control is still enabled",
             path, SystemErrorText());
    return AclRemoval::kNotDeleted;
  }
  AclRemoval outcome = RemoveAclFile(path);
  if (outcome == AclRemoval::kNotNormal) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot set file %s unhidden, error is %s", path, SystemErrorText());
  } else if (outcome == AclRemoval::kNotDeleted) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot delete file %s, error is %s. Access Control is still enabled",
             path, SystemErrorText());
  }
  platform::UnlockForReplace(lock);
  return outcome;
}

// The kinds flagged by DELETEACLTYPE for a directory, the File ACL for a
// file. Failures are reported and do not stop the removal; an object that
// had none of them is said to have had nothing to remove.
void RemoveObjectAcls(ui::Hwnd dialog, const char* path, bool isDirectory) {
  char aclPath[kAclPathSize];
  bool any = false;
  auto remove = [&](AclKind kind) {
    if (AclFilePath(kind, path, aclPath)) any = DeleteAclFile(dialog, kind, aclPath) != AclRemoval::kAbsent || any;
  };
  for (AclKind kind : {kAclGlobal, kAclVirtualPath, kAclBrowse}) {
    if (Module().aclKind[kind]) remove(kind);
  }
  if (!isDirectory) remove(kAclFile);
  if (!any) ErrorBox(dialog, BoxKind::Information, "%s has no Access Control to remove", path);
}

void ShowProgress(ui::Hwnd dialog) {
  char line[kPathLimit + 32];
  snprintf(line, sizeof line, "Removing ACLs for %s", Selected().path);
  ui::SetDlgItemText(dialog, ids::kDeleteProgress, line);
}

// The names of all selected objects, separated by single blanks; null
// when the memory cannot be had. The caller frees it.
char* SelectedNames(int count) {
  size_t size = 1;
  char* names = static_cast<char*>(malloc(size));
  if (!names) return nullptr;
  names[0] = '\0';
  for (int i = 0; i < count; ++i) {
    char path[kPathLimit + 1];
    SelectedItemPath(i, path, sizeof path);
    const char* name = NameOf(path);
    size_t used = strlen(names);
    size_t grown = used + (used ? 1 : 0) + strlen(name) + 1;
    if (grown > size) {
      char* more = static_cast<char*>(realloc(names, grown));
      if (!more) {
        free(names);
        return nullptr;
      }
      names = more;
      size = grown;
    }
    if (used) AppendBounded(names, " ", size);
    AppendBounded(names, name, size);
  }
  return names;
}

// False when the first of several objects cannot be examined: the dialog
// then ends unseen.
bool Open(ui::Hwnd dialog) {
  SelectedObject& selected = Selected();
  if (selected.count == 1) {
    ui::SetDlgItemText(dialog, ids::kDeleteNames, NameOf(selected.path));
  } else {
    SelectedItemPath(0, selected.path, sizeof selected.path);
    uint32_t attributes = platform::GetFileAttributes(selected.path);
    if (attributes == platform::kInvalidAttributes) return false;
    selected.is_directory = (attributes & platform::kAttrDirectory) != 0;
    char* names = SelectedNames(selected.count);
    if (!names) {
      ErrorBox(dialog, BoxKind::Warning, "Cannot allocate memory for ACL deletion list");
    } else {
      ui::SetDlgItemText(dialog, ids::kDeleteNames, names);
      ui::SelectEditText(ui::GetDlgItem(dialog, ids::kDeleteNames), 0, -1);
      free(names);
    }
  }
  // The directory that holds the (first) object.
  char directory[kPathLimit + 1];
  CopyBounded(directory, selected.path, sizeof directory);
  if (!selected.is_directory) CutAfterLastBackslash(directory);
  if (char* slash = strrchr(directory, '\\')) *slash = '\0';
  ui::SetDlgItemText(dialog, ids::kDeleteDirectory, directory);
  return true;
}

// One press of OK: true when every object was handled.
bool Remove(ui::Hwnd dialog) {
  ui::EnableWindow(ui::GetDlgItem(dialog, ui::kIdOk), false);
  ui::EnableWindow(ui::GetDlgItem(dialog, ids::kDeleteNames), false);
  bool completed = true;
  bool ask = true;
  SelectedObject& selected = Selected();

  if (selected.count == 1) {
    ShowProgress(dialog);
    intptr_t answer = Confirm(dialog, &ask);
    if (answer == kConfirmedNo || answer == kConfirmedCancel) return false;
    intptr_t kinds = ChooseAclTypesToRemove(dialog);
    if (kinds == -1) return false;
    if (kinds == 1) RemoveObjectAcls(dialog, selected.path, selected.is_directory);
    return true;
  }

  for (int i = 0; i < selected.count; ++i) {
    SelectedItemPath(i, selected.path, sizeof selected.path);
    uint32_t attributes = platform::GetFileAttributes(selected.path);
    if (attributes == platform::kInvalidAttributes) {
      ErrorBox(dialog, BoxKind::Warning, "Cannot get attributes for %s, error is %s", selected.path,
               SystemErrorText());
      continue;
    }
    selected.is_directory = (attributes & platform::kAttrDirectory) != 0;
    ShowProgress(dialog);
    if (ask) {
      intptr_t answer = Confirm(dialog, &ask);
      if (answer == kConfirmedCancel) break;
      if (answer == kConfirmedNo) {
        completed = false;
        continue;
      }
    }
    intptr_t kinds = ChooseAclTypesToRemove(dialog);
    if (kinds == -1) {
      completed = false;
      continue;
    }
    if (kinds == 1) RemoveObjectAcls(dialog, selected.path, selected.is_directory);
  }
  return completed;
}

}  // namespace

intptr_t DeleteAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      if (!Open(dialog)) ui::EndDialog(dialog, 0);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ui::kIdOk:
          if (Remove(dialog)) {
            ui::EndDialog(dialog, 1);
          } else {
            ui::MessageBox(dialog, kNotCompleted, kNotCompletedCaption, ui::kMbOk | ui::kMbIconError);
            ui::EndDialog(dialog, 0);
          }
          return 1;
        case ui::kIdCancel:
          ui::EndDialog(dialog, 0);
          return 1;
        case ids::kDeleteHelp:
          DialogHelp(dialog, CommandHelpContext(kCmdRemove));
          return 1;
      }
      return 0;
  }
  return 0;
}

}  // namespace editor
