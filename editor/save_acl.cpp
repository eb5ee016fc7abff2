// SaveAcl: the edit dialog's list saved through the save core, with the
// editor's message boxes, the ACL type dialog for each directory, MERGEACL
// when prompting, the selection following the object being saved, and the
// progress of a propagated save shown by repainting only.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/merge_acl.h"
#include "editor/save_acl.h"
#include "include/acl.h"
#include "include/bounded.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kEntryList = 1000;
constexpr char kProgressTitle[] = "Saving Access Control: %ld object%s saved";
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
constexpr int kTitleSize = 512;

struct EditorSave {
  ui::Hwnd owner;
  bool busy = false;  // a propagated save: wait cursor and a count in the title
  std::chrono::steady_clock::time_point lastShown{};
};

// While busy, the arrow returns for as long as the user is asked something.
class Asking {
 public:
  explicit Asking(const EditorSave& save) : busy_(save.busy) {
    if (busy_) ui::SetCursor(Module().arrowCursor);
  }
  ~Asking() {
    if (busy_) ui::SetCursor(Module().waitCursor);
  }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;

 private:
  bool busy_;
};

void Warn(void* context, const char* text) {
  auto* save = static_cast<EditorSave*>(context);
  Asking asking(*save);
  ErrorBox(save->owner, BoxKind::Warning, "%s", text);
}

bool AskRemove(void* context, const char* text) {
  auto* save = static_cast<EditorSave*>(context);
  Asking asking(*save);
  return ErrorBox(save->owner, BoxKind::Question, "%s", text) == ui::kIdYes;
}

int ChosenKind() {
  for (AclKind kind : {kAclGlobal, kAclVirtualPath, kAclBrowse}) {
    if (Module().aclKind[kind]) return kind;
  }
  return kKindNone;
}

// The selection already names the directory (Visit).
int ChooseKind(void* context, const char*) {
  auto* save = static_cast<EditorSave*>(context);
  Asking asking(*save);
  if (ChooseAclType(save->owner) == -1) return kKindCancelled;
  return ChosenKind();
}

int Merge(void* context, const MergeRequest& request) {
  auto* save = static_cast<EditorSave*>(context);
  Asking asking(*save);
  intptr_t answer = ui::DialogBoxParam(Module().module, kMergeAclDialog, save->owner, MergeAclProc,
                                       reinterpret_cast<ui::LParam>(&request));
  // A merge dialog that cannot open stops the save rather than guess.
  return answer == -1 ? kMergeCancel : static_cast<int>(answer);
}

void Visit(void*, const char* path, bool isDirectory) {
  SelectedObject& selected = Selected();
  CopyBounded(selected.path, path, sizeof selected.path);
  selected.is_directory = isDirectory;
  if (!isDirectory) {
    for (bool& flag : Module().aclKind) flag = false;
  }
}

void ShowCount(EditorSave* save, long saved) {
  char title[kTitleSize];
  snprintf(title, sizeof title, kProgressTitle, saved, saved == 1 ? "" : "s");
  ui::SetWindowText(save->owner, title);
  ui::UpdateWindow(save->owner);
  save->lastShown = std::chrono::steady_clock::now();
}

void Progress(void* context, long saved) {
  auto* save = static_cast<EditorSave*>(context);
  if (!save->busy) return;
  if (std::chrono::steady_clock::now() - save->lastShown >= kProgressInterval) ShowCount(save, saved);
}

std::vector<std::string> ListLines(ui::Hwnd owner) {
  std::vector<std::string> lines;
  ui::Hwnd list = ui::GetDlgItem(owner, kEntryList);
  int count = ui::GetItemCount(list);
  for (int i = 0; i < count; ++i) {
    char line[kAclLineSize];
    if (ui::GetItemText(list, i, line, sizeof line) >= 0) lines.emplace_back(line);
  }
  return lines;
}

}  // namespace

int SaveAcl(ui::Hwnd owner, const SaveOptions& options) {
  std::vector<std::string> lines = ListLines(owner);
  EditorSave save{owner};
  SaveHooks hooks;
  hooks.context = &save;
  hooks.warn = Warn;
  hooks.askRemove = AskRemove;
  hooks.chooseKind = ChooseKind;
  hooks.merge = Merge;
  hooks.visit = Visit;
  hooks.progress = Progress;

  // The walk moves the selection; the object is the one selected now.
  char object[kPathLimit + 1];
  CopyBounded(object, Selected().path, sizeof object);
  int knownKind = options.kindKnown ? ChosenKind() : kKindNone;

  // Nothing but repainting happens until the save ends: it runs in the
  // window thread and moves the selection as it walks.
  save.busy = options.subdirectories || options.existingFiles;
  char title[kTitleSize] = {};
  ui::Cursor previous = ui::Cursor::None;
  if (save.busy) {
    ui::GetWindowText(owner, title, sizeof title);
    previous = ui::SetCursor(Module().waitCursor);
    ShowCount(&save, 0);
  }
  int result = SaveAclLines(object, knownKind, lines, options, hooks);
  if (save.busy) {
    ui::SetWindowText(owner, title);
    ui::UpdateWindow(owner);
    ui::SetCursor(previous != ui::Cursor::None ? previous : Module().arrowCursor);
  }
  return result;
}

}  // namespace editor
