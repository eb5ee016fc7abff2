// The module's entry: attach on load, and the one export File Manager calls.
#include "editor/editor.h"

namespace {
// Process attach. Threads created later (the search worker) need nothing of
// their own here: the look of dialogs is the renderer's business.
__attribute__((constructor)) void AttachProcess() { editor::ProcessAttach(); }
}  // namespace

extern "C" __attribute__((visibility("default"))) ui::LResult FMExtensionProc(
    ui::Hwnd fileManager, uint16_t code, ui::LParam param) {
  return editor::ExtensionProc(fileManager, code, param);
}
