// Modal dialogs from dialog resources.
//
// A dialog procedure is written as on the original platform:
//
//   intptr_t FindInfoProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam l) {
//     switch (msg) {
//       case ui::kWmInitDialog: ...; return TRUE-ish (1): focus to the first tab stop
//       case ui::kWmCommand:
//         if (ui::CommandId(w) == ui::kIdCancel) { ui::EndDialog(dlg, -1); return 1; }
//         break;
//     }
//     return 0;  // not handled
//   }
//
// DialogBoxParam creates the dialog and its controls from the template,
// sends kWmInitDialog, and unless the procedure ended the dialog there (it is
// then never shown) hands it to the renderer, which runs a nested message
// loop until EndDialog. Each call returns what EndDialog gave its own
// dialog, so nested dialogs return to the right caller.
#pragma once
#include <cstdint>

#include "ui/resources.h"
#include "ui/types.h"

namespace ui {

// Returns the EndDialog result; -1 with LastError 1814 when the module has no
// dialog of that name, -1 with LastError 1459 when no renderer is installed.
// A dialog whose window is destroyed without EndDialog returns -1.
intptr_t DialogBoxParam(Module module, ResourceName name, Hwnd owner, DialogProc proc,
                        LParam param);
inline intptr_t DialogBox(Module module, ResourceName name, Hwnd owner, DialogProc proc) {
  return DialogBoxParam(module, name, owner, proc, 0);
}

// Ends the dialog's modal loop with `result` once the message being handled
// returns. False (LastError 1420) for a window that is not an open dialog.
bool EndDialog(Hwnd dialog, intptr_t result);
// Whether EndDialog has been called for the dialog (renderers' loop test).
bool IsDialogEnded(Hwnd dialog);

// The default push button (Enter clicks it): the resource's style::kDefault
// button, else id 1.
bool SetDefaultButton(Hwnd dialog, int id);
int GetDefaultButton(Hwnd dialog);

// The open modal dialogs of all threads, innermost last.
int GetOpenDialogs(Hwnd* dialogs, int capacity);

}  // namespace ui
