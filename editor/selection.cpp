// File Manager's selection as the commands see it, its stack of saved copies
// and the guard that keeps the commands off ACL files.
#include "aclcore/placement.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "ui/fmext.h"
#include "ui/messages.h"

namespace editor {

ModuleState& Module() {
  static ModuleState state;
  return state;
}

platform::Status ReadSelection() {
  ModuleState& state = Module();
  SelectedObject& selected = state.selected;
  selected.focus = static_cast<int>(ui::SendMessage(state.fileManager, FM_GETFOCUS, 0, 0));

  if (selected.focus == kFmFocusTree) {
    FMS_GETDRIVEINFO drive;
    ui::SendMessage(state.fileManager, FM_GETDRIVEINFO, 0, reinterpret_cast<ui::LParam>(&drive));
    drive.path[sizeof drive.path - 1] = '\0';
    CopyBounded(selected.path, drive.path, sizeof selected.path);
    selected.count = 1;
    selected.is_directory = true;
    return platform::kOk;
  }

  selected.count = static_cast<int>(ui::SendMessage(state.fileManager, FM_GETSELCOUNTLFN, 0, 0));
  if (selected.count != 1) return platform::kOk;

  SelectedItemPath(0, selected.path, sizeof selected.path);
  uint32_t attributes = platform::GetFileAttributes(selected.path);
  if (attributes == platform::kInvalidAttributes) {
    platform::Status error = platform::LastError();
    return error != platform::kOk ? error : platform::kFileNotFound;
  }
  selected.is_directory = (attributes & platform::kAttrDirectory) != 0;
  return platform::kOk;
}

void SelectedItemPath(int index, char* path, size_t size) {
  FMS_GETFILESEL item;
  ui::SendMessage(Module().fileManager, FM_GETFILESELLFN, static_cast<ui::WParam>(index),
                  reinterpret_cast<ui::LParam>(&item));
  item.name[sizeof item.name - 1] = '\0';
  CopyBounded(path, item.name, size);
}

void SaveSelection() {
  ModuleState& state = Module();
  if (state.savedCount == kSelectionStackCapacity) {
    ++state.savesDropped;
    return;
  }
  state.saved[state.savedCount++] = state.selected;
}

void RestoreSelection() {
  ModuleState& state = Module();
  if (state.savesDropped > 0) {
    --state.savesDropped;
    return;
  }
  if (state.savedCount == 0) return;
  state.selected = state.saved[--state.savedCount];
}

void SelectOneObject(ui::Hwnd owner, const char* path) {
  SelectedObject& selected = Selected();
  selected.count = 1;
  selected.focus = kFmFocusDirectory;
  if (path != selected.path) CopyBounded(selected.path, path, sizeof selected.path);
  uint32_t attributes = platform::GetFileAttributes(selected.path);
  if (attributes == platform::kInvalidAttributes) {
    ErrorBox(owner, BoxKind::Warning, "Cannot get file attributes for %s, error is %s", selected.path,
             SystemErrorText());
    selected.is_directory = false;
  } else {
    selected.is_directory = (attributes & platform::kAttrDirectory) != 0;
  }
}

bool GuardSelection(ui::Hwnd owner, const char* verb) {
  const SelectedObject& selected = Selected();
  if (selected.count == 1 && IsAclArtifactPath(selected.path)) {
    ErrorBox(owner, BoxKind::Warning, "Cannot %s access control on access control file/directory",
             verb);
    return false;
  }
  if (selected.count == 0) {
    ErrorBox(owner, BoxKind::Warning,
             "You must select an object (file/directory) to %s access control", verb);
    return false;
  }
  return true;
}

}  // namespace editor
