// The ACL type dialogs: CHOOSEACLTYPE picks the one directory ACL kind to
// view, edit, test or create; DELETEACLTYPE picks the kinds to remove. Both
// leave their answer in the module's kind flags and close without showing
// when there is nothing to choose.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "aclcore/placement.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "include/server_config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/unc.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kTextSize = 1024;
constexpr int kUniversalNameSize = 264;
constexpr int kRegistryNameSize = 128;  // 127 characters
constexpr int kRegistryPathSize = 260;  // 259 characters
constexpr char kChooseTitle[] = "Choose ACL Type for ";
constexpr char kRemoveTitle[] = "Choose ACL Type to Remove for ";
constexpr char kRemoteManagementSuffix[] = "\\RSM";
constexpr char kDefaultDocumentDirectory[] = "C:\\WIN32APP\\ZEL\\Vantoria";

void ClearKinds() {
  for (bool& flag : Module().aclKind) flag = false;
}

// Directories in the registry may be written with forward slashes and a
// final backslash; one final backslash is dropped before comparing.
void DropFinalBackslash(char* text) {
  size_t length = strlen(text);
  if (length > 0 && text[length - 1] == '\\') text[length - 1] = '\0';
}

// `stored` has lost its final backslash; a drive's root is selected with
// its own ("D:\\"), so it loses it too, or "D:" never meets "D:\\" though
// the server's Global ACL of that root is D:\\$QUIRN$.GAC. Other paths
// compare as they are.
bool SameDirectory(const char* stored, const char* path, const char* universal) {
  char root[3] = {};
  if (platform::IsDrivePath(path) && path[2] == '\\' && path[3] == '\0') {
    memcpy(root, path, 2);
    path = root;
  }
  return strcasecmp(stored, path) == 0 || (universal != nullptr && strcasecmp(stored, universal) == 0);
}

// Terminates registry data of `size` bytes read into a buffer of `capacity`;
// false when it fills the buffer without a terminator (it cannot be read).
bool TerminateData(char* data, uint32_t size, uint32_t capacity) {
  if (size > 0 && memchr(data, '\0', size) != nullptr) return true;
  if (size >= capacity) return false;
  data[size] = '\0';
  return true;
}

bool ParametersSubkey(const char* name, char* out, size_t size) {
  CopyBounded(out, ParametersKey, size);
  return AppendPathComponent(out, name, size - 1);
}

// Whether a value of VirtualPathMap names the directory. The map, or a value
// of it, that cannot be read is passed over without a word.
bool IsVirtualPathTarget(const char* path, const char* universal) {
  char keyPath[kRegistryPathSize];
  if (!ParametersSubkey("VirtualPathMap", keyPath, sizeof keyPath)) return false;
  platform::RegKey key = 0;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, keyPath, &key) != platform::kOk) return false;
  bool found = false;
  for (uint32_t index = 0; !found; ++index) {
    char name[kRegistryNameSize];
    uint32_t nameSize = sizeof name;
    char data[kRegistryPathSize];
    uint32_t dataSize = sizeof data;
    platform::Status s =
        platform::RegEnumValue(key, index, name, &nameSize, nullptr, data, &dataSize);
    if (s == platform::kMoreData) continue;
    if (s != platform::kOk) break;
    if (!TerminateData(data, dataSize, sizeof data)) continue;
    for (char* c = data; *c; ++c) {
      if (*c == '/') *c = '\\';
    }
    DropFinalBackslash(data);
    found = SameDirectory(data, path, universal);
  }
  platform::RegCloseKey(key);
  return found;
}

// Whether a virtual server has the directory as its document root. False
// after the message when VirtualServerMap cannot be opened.
bool IsDocumentRoot(ui::Hwnd dialog, const char* path, const char* universal) {
  char keyPath[kRegistryPathSize];
  ParametersSubkey("VirtualServerMap", keyPath, sizeof keyPath);
  platform::RegKey map = 0;
  platform::Status s = platform::RegOpenKey(platform::kHkeyLocalMachine, keyPath, &map);
  if (s != platform::kOk) {
    platform::SetLastError(s);
    ErrorBox(dialog, BoxKind::Warning, "Cannot open registry, error is %s. Using default directory %s",
             SystemErrorText(), kDefaultDocumentDirectory);
    return false;
  }
  bool found = false;
  for (uint32_t index = 0; !found; ++index) {
    char name[kRegistryNameSize];
    uint32_t nameSize = sizeof name;
    s = platform::RegEnumKey(map, index, name, &nameSize);
    if (s == platform::kMoreData) continue;
    if (s != platform::kOk) break;
    platform::RegKey server = 0;
    if (platform::RegOpenKey(map, name, &server) != platform::kOk) continue;
    char directory[kRegistryPathSize];
    uint32_t size = sizeof directory;
    s = platform::RegQueryValue(server, "Directory", nullptr, directory, &size);
    platform::RegCloseKey(server);
    if (s != platform::kOk || !TerminateData(directory, size, sizeof directory)) continue;
    DropFinalBackslash(directory);
    found = SameDirectory(directory, path, universal);
  }
  platform::RegCloseKey(map);
  return found;
}

bool IsRemoteManagementDirectory(const char* path) {
  char directory[platform::kMaxPath + 8] = {};
  uint32_t length = platform::GetSystemDirectory(directory, platform::kMaxPath);
  if (length == 0 || length >= platform::kMaxPath) return false;
  AppendBounded(directory, kRemoteManagementSuffix, sizeof directory);
  return strcasecmp(directory, path) == 0;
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

    const char* unc = haveUniversal ? universal : nullptr;
    if (IsRemoteManagementDirectory(selected.path)) {
      ++count;
      AppendBounded(text, "Virtual Path, ", sizeof text);
      Offer(dialog, ids::kChooseVirtualPath);
    }
    // The remote management directory may be in the map as well; the kind
    // is offered once.
    if (count == 1 && IsVirtualPathTarget(selected.path, unc)) {
      ++count;
      AppendBounded(text, "Virtual Path, ", sizeof text);
      Offer(dialog, ids::kChooseVirtualPath);
    }
    if (IsDocumentRoot(dialog, selected.path, unc)) {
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

}  // namespace editor
