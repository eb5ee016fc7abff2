// The ACL type dialogs: CHOOSEACLTYPE picks the one directory ACL kind to
// view, edit, test or create; DELETEACLTYPE picks the kinds to remove. Both
// leave their answer in the module's kind flags and close without showing
// when there is nothing to choose.
#include <cstdio>
#include <cstring>

#include "aclcore/kinds_offered.h"
#include "aclcore/placement.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/unc.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kTextSize = 1024;
constexpr int kUniversalNameSize = 264;
constexpr char kChooseTitle[] = "Choose ACL Type for ";
constexpr char kRemoveTitle[] = "Choose ACL Type to Remove for ";
constexpr char kDefaultDocumentDirectory[] = "C:\\WIN32APP\\ZEL\\Vantoria";

void ClearKinds() {
  for (bool& flag : Module().aclKind) flag = false;
}

// Drops one final blank, then one final comma, and appends the ending.
void FinishText(char* text, const char* ending) {
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
  if (length > 0 && text[length - 1] == ',') text[--length] = '\0';
  AppendBounded(text, ending, kTextSize);
}

void AppendPathToTitle(ui::Hwnd dialog, const char* title) {
  char text[kTextSize];
  CopyBounded(text, title, sizeof text);
  AppendBounded(text, Selected().path, sizeof text);
  ui::SetWindowText(dialog, text);
}

// Over these dialogs, the edit dialog's context-help mode keeps its cursor.
void KeepHelpCursor() {
  const ModuleState& state = Module();
  if (state.contextHelp && state.helpCursor != ui::Cursor::None) ui::SetCursor(state.helpCursor);
}

void Offer(ui::Hwnd dialog, int id) {
  ui::EnableWindow(ui::GetDlgItem(dialog, id), true);
  for (int other : {ids::kChooseGlobal, ids::kChooseVirtualPath, ids::kChooseBrowse})
    ui::CheckDlgButton(dialog, other, other == id ? ui::kChecked : ui::kUnchecked);
}

void InitChoose(ui::Hwnd dialog) {
  const SelectedObject& selected = Selected();
  char universal[kUniversalNameSize];
  bool haveUniversal =
      platform::GetUniversalName(selected.path, universal, sizeof universal) == platform::kOk;
  ClearKinds();

  char text[kTextSize] = {};
  int count = 0;
  if (!selected.is_directory) {
    ui::EndDialog(dialog, 0);
  } else {
    snprintf(text, sizeof text,
             "The directory specified, %s, can have multiple types of Access Control (Browse, ",
             selected.path);
    count = 1;
    Offer(dialog, ids::kChooseBrowse);

    bool offered[kAclKindCount];
    platform::Status s =
        DirectoryKindsOffered(selected.path, haveUniversal ? universal : nullptr, offered);
    if (offered[kAclVirtualPath]) {
      ++count;
      AppendBounded(text, "Virtual Path, ", sizeof text);
      Offer(dialog, ids::kChooseVirtualPath);
    }
    if (s != platform::kOk) {
      platform::SetLastError(s);
      ErrorBox(dialog, BoxKind::Warning, "Cannot open registry, error is %s. Using default directory %s",
               SystemErrorText(), kDefaultDocumentDirectory);
    }
    if (offered[kAclGlobal]) {
      ++count;
      AppendBounded(text, "Global, ", sizeof text);
      Offer(dialog, ids::kChooseGlobal);
    }
  }
  FinishText(text, "). Please select the type to view, edit or create.");

  Module().aclKind[kAclBrowse] = true;
  if (selected.is_directory && count == 1) ui::EndDialog(dialog, 0);
  if (ui::IsDialogEnded(dialog)) return;
  ui::SetDlgItemText(dialog, ids::kChooseText, text);
  AppendPathToTitle(dialog, kChooseTitle);
  KeepHelpCursor();
}

// The three directory kinds with their boxes in DELETEACLTYPE, in the order
// they are looked for.
struct RemovableKind {
  AclKind kind;
  int box;
  const char* word;
};
constexpr RemovableKind kRemovable[] = {
    {kAclGlobal, ids::kRemoveGlobal, "Global, "},
    {kAclVirtualPath, ids::kRemoveVirtualPath, "Virtual Path, "},
    {kAclBrowse, ids::kRemoveBrowse, "Browse, "},
};

void InitRemove(ui::Hwnd dialog) {
  const SelectedObject& selected = Selected();
  ClearKinds();
  if (!selected.is_directory) {
    ui::EndDialog(dialog, 1);
    return;
  }
  char text[kTextSize];
  snprintf(text, sizeof text, "The directory specified, %s, has multiple types of Access Control (",
           selected.path);
  int count = 0;
  for (const RemovableKind& k : kRemovable) {
    char aclPath[kAclPathSize];
    uint32_t attributes = platform::kInvalidAttributes;
    if (AclFilePath(k.kind, selected.path, aclPath)) {
      attributes = platform::GetFileAttributes(aclPath);
    } else {
      CopyBounded(aclPath, selected.path, sizeof aclPath);
      platform::SetLastError(platform::kFilenameTooLong);
    }
    if (attributes == platform::kInvalidAttributes) {
      platform::Status error = platform::LastError();
      if (error == platform::kFileNotFound || error == platform::kPathNotFound) continue;
      // Which kinds the directory carries is not known: removing on a
      // partial answer could leave an ACL the administrator meant to drop,
      // so nothing is removed for this directory.
      ErrorBox(dialog, BoxKind::Warning, "Cannot get attributes for %s, error is %s", aclPath,
               SystemErrorText());
      ClearKinds();
      ui::EndDialog(dialog, -1);
      return;
    }
    AppendBounded(text, k.word, sizeof text);
    ui::EnableWindow(ui::GetDlgItem(dialog, k.box), true);
    ui::CheckDlgButton(dialog, k.box, ui::kChecked);
    Module().aclKind[k.kind] = true;
    ++count;
  }
  if (count < 2) {
    ui::EndDialog(dialog, count);
    return;
  }
  FinishText(text, "). Please select the types to remove.");
  ui::SetDlgItemText(dialog, ids::kRemoveText, text);
  AppendPathToTitle(dialog, kRemoveTitle);
  KeepHelpCursor();
}

}  // namespace

intptr_t ChooseAclTypeProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      InitChoose(dialog);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ui::kIdOk: {
          bool* kinds = Module().aclKind;
          kinds[kAclBrowse] = ui::IsDlgButtonChecked(dialog, ids::kChooseBrowse) == ui::kChecked;
          kinds[kAclVirtualPath] =
              ui::IsDlgButtonChecked(dialog, ids::kChooseVirtualPath) == ui::kChecked;
          kinds[kAclGlobal] = ui::IsDlgButtonChecked(dialog, ids::kChooseGlobal) == ui::kChecked;
          ui::EndDialog(dialog, 1);
          return 1;
        }
        case ui::kIdCancel:
          ui::EndDialog(dialog, -1);
          return 1;
        case ids::kChooseHelp:
          DialogHelp(dialog, kHelpAclType);
          return 1;
      }
      return 0;
  }
  return 0;
}

intptr_t DeleteAclTypeProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      InitRemove(dialog);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ui::kIdOk: {
          bool any = false;
          for (const RemovableKind& k : kRemovable) {
            bool checked = ui::IsDlgButtonChecked(dialog, k.box) == ui::kChecked;
            Module().aclKind[k.kind] = checked;
            any = any || checked;
          }
          ui::EndDialog(dialog, any ? 1 : 0);
          return 1;
        }
        case ui::kIdCancel:
          ui::EndDialog(dialog, -1);
          return 1;
        case ids::kRemoveHelp:
          DialogHelp(dialog, kHelpAclType);
          return 1;
      }
      return 0;
  }
  return 0;
}

intptr_t ChooseAclType(ui::Hwnd owner) {
  return ui::DialogBox(Module().module, kChooseAclTypeDialog, owner, ChooseAclTypeProc);
}

intptr_t ChooseAclTypesToRemove(ui::Hwnd owner) {
  return ui::DialogBox(Module().module, kDeleteAclTypeDialog, owner, DeleteAclTypeProc);
}

const char* KindWord(int kind) {
  const char* word = AclKindWord(kind);
  return word ? word : "Browse";
}

}  // namespace editor
