// The edit dialog in the File Manager host, with a realm store and documents.
#include "tests/edit/edit_fixture.h"

#include <cstring>

#include "aclcore/acl_table.h"
#include "editor/dialog_ids.h"
#include "editor/edit_security.h"
#include "editor/editor.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/window.h"

namespace edittest {

namespace {

std::vector<int> g_results;

int RecordingSave(ui::Hwnd owner, const editor::SaveOptions& options) {
  SaveCall call;
  call.path = editor::Selected().path;
  call.options = options;
  memcpy(call.aclKind, editor::Module().aclKind, sizeof call.aclKind);
  ui::Hwnd list = ui::GetDlgItem(owner, editor::ids::kEditList);
  for (int i = 0; i < ui::GetItemCount(list); ++i) {
    char line[1024];
    ui::GetItemText(list, i, line, sizeof line);
    call.lines.push_back(line);
  }
  size_t n = EditTest::Saves().size();
  EditTest::Saves().push_back(call);
  return n < g_results.size() ? g_results[n] : 0;
}

constexpr char kRealms[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users\\ann]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users\\bob]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Users\\joe]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Groups\\staff]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Default\\Groups\\web]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\zeta\\Users\\zed]\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\Realms\\Alpha\\Users\\al]\n";

}  // namespace

std::vector<SaveCall>& EditTest::Saves() {
  static std::vector<SaveCall> saves;
  return saves;
}

void EditTest::SetUp() {
  EditorTest::SetUp();
  Saves().clear();
  editor::Module().flushChoice = false;
  prefix_.Reg(kRealms);
  prefix_.WriteFile(prefix_.DriveC("www/notes.htm"), "notes");
  prefix_.WriteFile(prefix_.DriveC("www/index.htm"), "<html></html>");
  prefix_.WriteFile(prefix_.DriveC("www/docs/a.htm"), "");
  resolver_.Add("intranet.example.com", {"10.1.2.3", "10.1.2.4"});
  resolver_.Install();
}

void EditTest::TearDown() {
  editor::SetEditSaveForTesting(nullptr);
  SetEntryTableRealloc(nullptr);
  resolver_.Uninstall();
  EditorTest::TearDown();
}

void EditTest::RecordSaves(std::vector<int> results) {
  g_results = std::move(results);
  editor::SetEditSaveForTesting(RecordingSave);
}

std::function<void(ui::Hwnd)> EditTest::Capture(ui::DialogInfo* out) {
  return [out](ui::Hwnd dialog) { ui::GetDialogInfo(dialog, out); };
}

intptr_t EditTest::OpenFor(const std::string& path, bool isDirectory, int kind) {
  editor::SelectedObject& selected = editor::Selected();
  selected.count = 1;
  selected.focus = kFmFocusDirectory;
  selected.is_directory = isDirectory;
  snprintf(selected.path, sizeof selected.path, "%s", path.c_str());
  for (int k = 0; k < 4; ++k) editor::Module().aclKind[k] = k == kind && isDirectory;
  return ui::DialogBox(editor::Module().module, editor::kEditSecurityDialog, host_->window(),
                       editor::EditSecurityProc);
}

std::vector<std::string> EditTest::Lines(const ui::DialogInfo& dialog) {
  return Items(dialog, editor::ids::kEditList);
}

}  // namespace edittest
