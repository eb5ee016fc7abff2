// FINDRESULTS: the objects a search found; View, Edit, Test and Remove act
// on the object of the line selected.
#include <cstdio>
#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kListTabStop = 80;
constexpr int kListExtent = 1600;

constexpr int kActionButtons[] = {ids::kResultsView, ids::kResultsEdit, ids::kResultsTest,
                                  ids::kResultsRemove};

// The dialog is modal and opens no second FINDRESULTS, so one state serves.
struct ResultsState {
  std::vector<std::string> objects;  // indexed by the lines' item data
  int found = 0;
  uint64_t unreadable = 0;  // folders the search could not read
};

ResultsState g_results;

// "; 2 folders could not be read" after a count, when any could not.
std::string UnreadableNote() {
  if (g_results.unreadable == 0) return "";
  return "; " + std::to_string(g_results.unreadable) + (g_results.unreadable == 1 ? " folder" : " folders") +
         " could not be read";
}

ui::Hwnd List(ui::Hwnd dialog) { return ui::GetDlgItem(dialog, ids::kResultsList); }

void EnableActions(ui::Hwnd dialog, bool enable) {
  for (int id : kActionButtons) ui::EnableWindow(ui::GetDlgItem(dialog, id), enable);
}

void ShowCount(ui::Hwnd dialog) {
  char label[96];
  snprintf(label, sizeof label, "%d Object%s Found%s", g_results.found,
           g_results.found == 1 ? "" : "s", UnreadableNote().c_str());
  ui::SetDlgItemText(dialog, ids::kResultsLabel, label);
}

// False when the dialog is to close at once.
bool Open(ui::Hwnd dialog) {
  g_results = ResultsState{};
  ui::Hwnd list = List(dialog);
  int stops[] = {kListTabStop};
  ui::SetTabStops(list, 1, stops);
  ui::SetHorizontalExtent(list, kListExtent);

  FindTarget target{list, &g_results.objects, &g_results.unreadable};
  intptr_t found = ui::DialogBoxParam(Module().module, kFindInfoDialog, dialog, FindInfoProc,
                                      reinterpret_cast<ui::LParam>(&target));
  if (found == -1) return false;
  if (found == 0) {
    ErrorBox(dialog, BoxKind::Warning, "No objects with access control found%s", UnreadableNote().c_str());
    return false;
  }
  g_results.found = static_cast<int>(found);
  ShowCount(dialog);
  return true;
}

// The object of the selected line, or null.
const std::string* SelectedObjectPath(ui::Hwnd dialog, int* line) {
  ui::Hwnd list = List(dialog);
  *line = ui::GetCurrentSelection(list);
  if (*line < 0) return nullptr;
  ui::LParam data = ui::GetItemData(list, *line);
  if (data < 0 || static_cast<size_t>(data) >= g_results.objects.size()) return nullptr;
  return &g_results.objects[static_cast<size_t>(data)];
}

// Makes the selected line's object the one selected object, opens the
// dialog for it, and gives the selection back. -1 when no line is selected.
intptr_t ForSelectedLine(ui::Hwnd dialog, const char* name, ui::DialogProc proc,
                         bool chooseKind) {
  int line;
  const std::string* object = SelectedObjectPath(dialog, &line);
  if (!object) return -1;
  SaveSelection();
  SelectOneObject(dialog, object->c_str());
  intptr_t result = -1;
  if (!chooseKind || ChooseAclType(dialog) != -1)
    result = ui::DialogBox(Module().module, name, dialog, proc);
  RestoreSelection();
  return result;
}

void Remove(ui::Hwnd dialog) {
  int line;
  const std::string* object = SelectedObjectPath(dialog, &line);
  if (!object) return;
  std::string path = *object;
  // 1: the removal was completed; anything else leaves the line.
  if (ForSelectedLine(dialog, kDeleteAclDialog, DeleteAclProc, false) != 1) {
    ErrorBox(dialog, BoxKind::Warning, "Could not remove ACL for %s", path.c_str());
    return;
  }
  ui::Hwnd list = List(dialog);
  int before = ui::GetItemCount(list);
  if (ui::DeleteItem(list, line) < 0 || ui::GetItemCount(list) == before) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot remove index %d from listbox, error is %s", line,
             SystemErrorText());
    return;
  }
  ui::SetCurrentSelection(list, line - 1);
  if (line == 0) EnableActions(dialog, false);
  --g_results.found;
  ShowCount(dialog);
}

}  // namespace

intptr_t FindResultsProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog:
      if (!Open(dialog)) ui::EndDialog(dialog, 0);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ids::kResultsList:
          if (ui::CommandCode(wParam) == ui::kListSelChange) {
            EnableActions(dialog, ui::GetCurrentSelection(List(dialog)) >= 0);
          } else if (ui::CommandCode(wParam) == ui::kListDoubleClick) {
            ForSelectedLine(dialog, kViewAclDialog, ViewAclProc, false);
          }
          return 1;
        case ids::kResultsView:
          ForSelectedLine(dialog, kViewAclDialog, ViewAclProc, false);
          return 1;
        case ids::kResultsEdit:
          ForSelectedLine(dialog, kEditSecurityDialog, EditSecurityProc, true);
          return 1;
        case ids::kResultsTest:
          ForSelectedLine(dialog, kTestAclDialog, TestAclProc, false);
          return 1;
        case ids::kResultsRemove:
          Remove(dialog);
          return 1;
        case ids::kResultsHelp:
          DialogHelp(dialog, kHelpFindResults);
          return 1;
        case ui::kIdOk:
        case ui::kIdCancel:
          ui::EndDialog(dialog, 0);
          return 1;
      }
      return 0;
  }
  return 0;
}

}  // namespace editor
