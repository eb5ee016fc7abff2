// Procedures of the dialogs whose templates are not among the resources yet.
// DialogBox fails for them (the resource name is not found) before any
// procedure runs; should one be opened all the same, it is cancelled at once
// so that no command acts on a dialog that does nothing.
#include "editor/editor.h"
#include "ui/dialog.h"
#include "ui/messages.h"

namespace editor {

namespace {
intptr_t CancelAtOnce(ui::Hwnd dialog, uint32_t message) {
  if (message != ui::kWmInitDialog) return 0;
  ui::EndDialog(dialog, -1);
  return 1;
}
}  // namespace

intptr_t FindFilesProc(ui::Hwnd d, uint32_t m, ui::WParam, ui::LParam) { return CancelAtOnce(d, m); }

intptr_t FindResultsProc(ui::Hwnd d, uint32_t m, ui::WParam, ui::LParam) { return CancelAtOnce(d, m); }

}  // namespace editor
