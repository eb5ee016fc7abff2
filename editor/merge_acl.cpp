// MERGEACL: shows how an object's ACL file would read with the new lines
// placed in front of, after or instead of its old lines, and answers with
// the placement accepted, Skip or Cancel.
#include "editor/merge_acl.h"

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/save_acl.h"
#include "include/acl_kind.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kPreviewTabStop = 80;
constexpr int kPreviewExtent = 1416;

// MERGEACL is modal and never opens a second one.
const MergeRequest* g_request = nullptr;

void AddLines(ui::Hwnd list, const std::vector<std::string>& lines, bool selected) {
  for (const std::string& line : lines) {
    int index = ui::AddItem(list, line.c_str());
    if (selected && index >= 0) ui::SetItemSelected(list, index, true);
  }
}

// The preview for a placement button: the new lines selected.
void Rebuild(ui::Hwnd dialog, int placement) {
  ui::Hwnd list = ui::GetDlgItem(dialog, ids::kMergeList);
  ui::ResetItems(list);
  const std::vector<std::string>& fresh = *g_request->newLines;
  const std::vector<std::string>& old = *g_request->oldLines;
  if (placement == kMergeEnd) AddLines(list, old, false);
  AddLines(list, fresh, true);
  if (placement == kMergeFront) AddLines(list, old, false);
}

void Open(ui::Hwnd dialog, const MergeRequest* request) {
  g_request = request;
  ui::Hwnd list = ui::GetDlgItem(dialog, ids::kMergeList);
  ui::SetWindowFont(list, ui::StockFont::AnsiFixed);
  int stops[] = {kPreviewTabStop};
  ui::SetTabStops(list, 1, stops);
  ui::SetHorizontalExtent(list, kPreviewExtent);
  ui::SetDlgItemText(dialog, ids::kMergeObject, request->object);
  const char* kind = AclKindDisplayName(request->kind);
  ui::SetDlgItemText(dialog, ids::kMergeKind, kind ? kind : AclKindDisplayName(kAclFile));
  if (request->oldLines->empty()) {
    for (int id : {ids::kMergeFrontButton, ids::kMergeEndButton, ids::kMergeReplaceButton})
      ui::EnableWindow(ui::GetDlgItem(dialog, id), false);
  }
  ui::CheckRadioButton(dialog, ids::kMergeFrontButton, ids::kMergeEndButton, ids::kMergeFrontButton);
  Rebuild(dialog, kMergeFront);
}

int AcceptedPlacement(ui::Hwnd dialog) {
  if (ui::IsDlgButtonChecked(dialog, ids::kMergeReplaceButton)) return kMergeReplace;
  if (ui::IsDlgButtonChecked(dialog, ids::kMergeEndButton)) return kMergeEnd;
  return kMergeFront;
}

}  // namespace

intptr_t MergeAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
  switch (message) {
    case ui::kWmInitDialog: {
      auto* request = reinterpret_cast<const MergeRequest*>(lParam);
      if (request == nullptr || request->newLines == nullptr || request->oldLines == nullptr) {
        ui::EndDialog(dialog, 0);
        return 1;
      }
      Open(dialog, request);
      return 1;
    }
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ids::kMergeFrontButton:
          Rebuild(dialog, kMergeFront);
          return 1;
        case ids::kMergeEndButton:
          Rebuild(dialog, kMergeEnd);
          return 1;
        case ids::kMergeReplaceButton:
          Rebuild(dialog, kMergeReplace);
          return 1;
        case ids::kMergeAccept:
          ui::EndDialog(dialog, AcceptedPlacement(dialog));
          return 1;
        case ids::kMergeSkipButton:
          ui::EndDialog(dialog, kMergeSkip);
          return 1;
        case ids::kMergeCancelButton:
          ui::EndDialog(dialog, kMergeCancel);
          return 1;
        case ids::kMergeHelp:
          DialogHelp(dialog, kHelpMergeAcl);
          return 1;
      }
      return 0;
  }
  return 0;
}

}  // namespace editor
