// The dialog library's procedures and the call that shows its dialogs.
// Every dialog ends with an event left in DLGEVENT: the button pressed
// names it (Escape and the close box are Cancel).
#include <cstring>
#include <string>
#include <vector>

#include "setupkit/dialog_ids.h"
#include "setupkit/setupkit.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace setupkit {

namespace {

struct HelpFor {
  int helpId = 0;
  ui::DialogProc helpProc = nullptr;
};

// The Help buttons of the dialogs being shown, innermost last.
std::vector<HelpFor>& HelpStack() {
  static std::vector<HelpFor> stack;
  return stack;
}

const char* EventOf(int control) {
  switch (control) {
    case ids::kContinue: return kEventContinue;
    case ids::kBack: return kEventBack;
    case ids::kCancel: return kEventCancel;
    case ids::kExit: return kEventExit;
  }
  return nullptr;
}

void ShowHelp(ui::Hwnd dialog) {
  if (HelpStack().empty()) return;
  HelpFor help = HelpStack().back();
  if (help.helpId == 0 || !help.helpProc) return;
  // The help dialog's own end must not count as the dialog's event.
  char event[64];
  CbGetSymbolValue(kSymbolEvent, event, sizeof event);
  ui::DialogBox(ui::FindResourceModule(kDialogLibrary), help.helpId, dialog, help.helpProc);
  FSetSymbolValue(kSymbolEvent, event);
}

// What every procedure does: buttons end the dialog with their event,
// Help shows the help dialog. `before` runs on a button that ends it.
intptr_t Common(ui::Hwnd dialog, uint32_t message, ui::WParam w, void (*before)(ui::Hwnd, int)) {
  if (message == ui::kWmInitDialog) {
    char detail[1024];
    if (CbGetSymbolValue(kSymbolDetail, detail, sizeof detail) > 0 &&
        ui::GetDlgItem(dialog, ids::kDetail) != ui::Hwnd::None)
      ui::SetDlgItemText(dialog, ids::kDetail, detail);
    return 1;
  }
  if (message != ui::kWmCommand || ui::CommandCode(w) != ui::kButtonClicked) return 0;
  int control = ui::CommandId(w);
  if (control == ids::kHelp) {
    ShowHelp(dialog);
    return 1;
  }
  const char* event = EventOf(control);
  if (!event) return 0;
  if (before) before(dialog, control);
  FSetSymbolValue(kSymbolEvent, event);
  ui::EndDialog(dialog, 1);
  return 1;
}

void SaveChecks(ui::Hwnd dialog, int control) {
  // The Toolkit's text form of a list of states: {"1","0"}.
  std::string list = "{\"";
  list += ui::IsDlgButtonChecked(dialog, ids::kFirstCheck) == 1 ? '1' : '0';
  list += "\",\"";
  list += ui::IsDlgButtonChecked(dialog, ids::kSecondCheck) == 1 ? '1' : '0';
  list += "\"}";
  FSetSymbolValue(kSymbolCheckItems, list.c_str());
}

void SaveEdit(ui::Hwnd dialog, int control) {
  char text[1024];
  ui::GetDlgItemText(dialog, ids::kEdit, text, sizeof text);
  FSetSymbolValue(kSymbolEditOut, text);
}

}  // namespace

intptr_t FInfoDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  return Common(dialog, message, w, nullptr);
}

intptr_t FInfo0DlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  return Common(dialog, message, w, nullptr);
}

intptr_t FQuitDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  return Common(dialog, message, w, nullptr);
}

intptr_t FHelpDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  if (message == ui::kWmCommand && ui::CommandCode(w) == ui::kButtonClicked &&
      (ui::CommandId(w) == ids::kContinue || ui::CommandId(w) == ids::kCancel)) {
    ui::EndDialog(dialog, 1);
    return 1;
  }
  return message == ui::kWmInitDialog ? 1 : 0;
}

intptr_t FCheckDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  return Common(dialog, message, w, SaveChecks);
}

intptr_t FEditDlgProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  if (message == ui::kWmInitDialog) {
    char text[1024];
    CbGetSymbolValue(kSymbolEditIn, text, sizeof text);
    ui::SetDlgItemText(dialog, ids::kEdit, text);
    ui::SetFocus(ui::GetDlgItem(dialog, ids::kEdit));
    FSetSymbolValue(kSymbolEditOut, text);
    return 0;  // the focus is set
  }
  return Common(dialog, message, w, SaveEdit);
}

namespace {
bool g_unanswered = false;
}  // namespace

void MarkDialogUnanswered() { g_unanswered = true; }
bool DialogLeftUnanswered() { return g_unanswered; }

bool FDoDialogExt(ui::Hwnd parent, int id, ui::DialogProc proc, int helpId,
                  ui::DialogProc helpProc) {
  ui::Module library = ui::FindResourceModule(kDialogLibrary);
  if (library == ui::Module::None || !proc || g_unanswered) return false;
  FSetSymbolValue(kSymbolEvent, "");
  HelpStack().push_back({helpId, helpProc});
  intptr_t result = ui::DialogBox(library, id, parent, proc);
  HelpStack().pop_back();
  if (g_unanswered) return false;
  if (result == -1) {
    // Ended without an event (its window went away): as if cancelled.
    char event[16];
    if (CbGetSymbolValue(kSymbolEvent, event, sizeof event) == 0)
      FSetSymbolValue(kSymbolEvent, kEventCancel);
    return ui::FindDialogTemplate(library, id) != nullptr;
  }
  return true;
}

bool FKillNDialogs(int) { return true; }

}  // namespace setupkit
