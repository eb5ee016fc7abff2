// FINDFILES: what to look for and where to start.
#include <cstring>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kKindBoxes[] = {ids::kFindGlobal, ids::kFindVirtualPath, ids::kFindBrowse,
                              ids::kFindFile};
constexpr int kDirectoryBoxes[] = {ids::kFindGlobal, ids::kFindVirtualPath, ids::kFindBrowse,
                                   ids::kFindSubdirectories};

void Enable(ui::Hwnd dialog, int id, bool enable) {
  ui::EnableWindow(ui::GetDlgItem(dialog, id), enable);
}

// False when the first of several objects cannot be examined: no search.
bool Open(ui::Hwnd dialog) {
  FindOptions& options = FindSettings();
  options.global = options.virtualPath = options.browse = options.file = true;
  options.subdirectories = true;
  SelectedObject& selected = Selected();

  if (selected.count == 1) {
    ui::SetDlgItemText(dialog, ids::kFindStartFrom, selected.path);
    if (!selected.is_directory) {
      for (int id : kDirectoryBoxes) {
        ui::CheckDlgButton(dialog, id, 0);
        Enable(dialog, id, false);
      }
      ui::CheckDlgButton(dialog, ids::kFindFile, 1);
      return true;
    }
  } else {
    FMS_GETFILESEL item;
    ui::SendMessage(Module().fileManager, FM_GETFILESELLFN, 0,
                    reinterpret_cast<ui::LParam>(&item));
    item.name[sizeof item.name - 1] = '\0';
    CopyBounded(selected.path, item.name, sizeof selected.path);
    uint32_t attributes = platform::GetFileAttributes(selected.path);
    if (attributes == platform::kInvalidAttributes) return false;
    selected.is_directory = (attributes & platform::kAttrDirectory) != 0;
    ui::SetDlgItemText(dialog, ids::kFindStartFrom, selected.path);
  }
  for (int id : kKindBoxes) ui::CheckDlgButton(dialog, id, 1);
  ui::CheckDlgButton(dialog, ids::kFindSubdirectories, 1);
  return true;
}

void Accept(ui::Hwnd dialog) {
  FindOptions& options = FindSettings();
  options.global = ui::IsDlgButtonChecked(dialog, ids::kFindGlobal) == 1;
  options.virtualPath = ui::IsDlgButtonChecked(dialog, ids::kFindVirtualPath) == 1;
  options.browse = ui::IsDlgButtonChecked(dialog, ids::kFindBrowse) == 1;
  options.file = ui::IsDlgButtonChecked(dialog, ids::kFindFile) == 1;
  options.subdirectories = ui::IsDlgButtonChecked(dialog, ids::kFindSubdirectories) == 1;
  ui::GetDlgItemText(dialog, ids::kFindStartFrom, options.startPath, kPathLimit + 1);
}

bool AnyKindTicked(ui::Hwnd dialog) {
  for (int id : kKindBoxes) {
    if (ui::IsDlgButtonChecked(dialog, id) == 1) return true;
  }
  return false;
}

}  // namespace

FindOptions& FindSettings() {
  static FindOptions options;
  return options;
}

intptr_t FindFilesProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      if (!Open(dialog)) ui::EndDialog(dialog, 0);
      return 1;
    case ui::kWmCommand: {
      int id = ui::CommandId(wParam);
      switch (id) {
        case ui::kIdOk:
          Accept(dialog);
          ui::EndDialog(dialog, 1);
          return 1;
        case ui::kIdCancel:
          ui::EndDialog(dialog, 0);
          return 1;
        case ids::kFindHelp:
          DialogHelp(dialog, kHelpFindFiles);
          return 1;
        case ids::kFindStartFrom:
          if (ui::CommandCode(wParam) != ui::kEditChange) return 0;
          for (int box : kDirectoryBoxes) Enable(dialog, box, true);
          Enable(dialog, ids::kFindFile, true);
          return 1;
        case ids::kFindGlobal:
        case ids::kFindVirtualPath:
        case ids::kFindBrowse:
        case ids::kFindFile:
          if (ui::CommandCode(wParam) != ui::kButtonClicked) return 0;
          Enable(dialog, ui::kIdOk, AnyKindTicked(dialog));
          return 1;
      }
      return 0;
    }
  }
  return 0;
}

}  // namespace editor
