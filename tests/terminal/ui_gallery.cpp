// ui_gallery: one dialog with every kind of control, shown by the terminal
// renderer, for the end-to-end tests (and for trying the renderer by hand).
//
//   ui_gallery REPORT
//
// When the dialog ends, REPORT receives its result, every notification the
// dialog procedure received ("command ID CODE") and every control's final
// state ("control ID text=... check=N sel=... enabled=N"), one per line.
#include <cstdio>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "ui/terminal/terminal.h"

namespace {

using namespace ui::style;

constexpr int kName = 101, kSecret = 103, kFixed = 105, kOptions = 110, kAutoBox = 111, kTriState = 112,
              kRadio1 = 113, kRadio2 = 114, kType = 121, kHost = 123, kLines = 130, kMarks = 131,
              kDisabled = 141, kHidden = 142, kAsk = 150, kBrowse = 151, kHelp = 152, kWait = 153,
              kAnswer = 154, kCounter = 155;

constexpr ui::ControlTemplate kControls[] = {
    {100, ui::ControlKind::Static, "&Name:", {8, 8, 40, 8}},
    {kName, ui::ControlKind::Edit, "", {50, 6, 120, 12}, kTabStop | kGroup, 20},
    {102, ui::ControlKind::Static, "&Password:", {8, 24, 40, 8}},
    {kSecret, ui::ControlKind::Edit, "", {50, 22, 120, 12}, kTabStop | kPassword},
    {104, ui::ControlKind::Static, "Fixed:", {8, 40, 40, 8}},
    {kFixed, ui::ControlKind::Edit, "fixed text", {50, 38, 120, 12}, kTabStop | kReadOnly},
    {kOptions, ui::ControlKind::GroupBox, "Options", {180, 2, 116, 72}},
    {kAutoBox, ui::ControlKind::CheckBox, "&Auto box", {188, 14, 100, 10}, kAuto | kTabStop | kGroup},
    {kTriState, ui::ControlKind::CheckBox, "&Three-state", {188, 26, 100, 10}, kAuto | kThreeState | kTabStop},
    {kRadio1, ui::ControlKind::RadioButton, "Radio &1", {188, 42, 100, 10}, kAuto | kTabStop | kGroup},
    {kRadio2, ui::ControlKind::RadioButton, "Radio &2", {188, 54, 100, 10}, kAuto},
    {120, ui::ControlKind::Static, "T&ype:", {8, 58, 40, 8}, kGroup},
    {kType, ui::ControlKind::ComboBox, "", {50, 56, 120, 60}, kTabStop | kDropDownList},
    {122, ui::ControlKind::Static, "&Host:", {8, 74, 40, 8}},
    {kHost, ui::ControlKind::ComboBox, "", {50, 72, 120, 60}, kTabStop | kDropDown, 30},
    {kLines, ui::ControlKind::ListBox, "", {8, 90, 164, 56}, kTabStop | kUseTabStops | kNotify | kHScroll | kVScroll | kGroup},
    {kMarks, ui::ControlKind::ListBox, "", {180, 90, 116, 56}, kTabStop | kMultipleSel | kNotify},
    {kDisabled, ui::ControlKind::PushButton, "&Disabled", {8, 152, 44, 14}, kTabStop | kDisabled | kGroup},
    {kHidden, ui::ControlKind::PushButton, "Hidden", {8, 168, 44, 14}, kTabStop | kHidden},
    {kAsk, ui::ControlKind::PushButton, "&Message", {56, 152, 44, 14}, kTabStop},
    {kBrowse, ui::ControlKind::PushButton, "&Browse...", {104, 152, 48, 14}, kTabStop},
    {kHelp, ui::ControlKind::PushButton, "He&lp", {156, 152, 40, 14}, kTabStop},
    {kWait, ui::ControlKind::PushButton, "&Wait", {200, 152, 40, 14}, kTabStop},
    {kAnswer, ui::ControlKind::Static, "", {8, 172, 200, 8}},
    {kCounter, ui::ControlKind::Static, "0", {212, 172, 40, 8}},
    {ui::kIdOk, ui::ControlKind::PushButton, "&OK", {200, 170, 44, 14}, kTabStop | kDefault},
    {ui::kIdCancel, ui::ControlKind::PushButton, "&Cancel", {250, 170, 46, 14}, kTabStop},
};

constexpr ui::DialogTemplate kDialogs[] = {{"GALLERY", "Control Gallery", {0, 0, 300, 186}, kControls}};

std::vector<std::string> commands;
std::vector<std::string> finalState;
int ticks = 0;

std::string Describe(const ui::ControlInfo& c) {
  std::string line = "control " + std::to_string(c.id) + " text=" + c.text + " check=" + std::to_string(c.check) +
                     " sel=" + std::to_string(c.currentSelection) + " enabled=" + std::to_string(c.enabled ? 1 : 0);
  std::string marks;
  for (size_t i = 0; i < c.items.size(); ++i)
    if (c.items[i].selected) marks += (marks.empty() ? "" : ",") + std::to_string(i);
  if (!marks.empty()) line += " marks=" + marks;
  return line;
}

intptr_t GalleryProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam) {
  switch (message) {
    case ui::kWmInitDialog: {
      for (const char* t : {"Allow-user", "Allow-group", "Reject-user", "Reject-group"})
        ui::AddItem(ui::GetDlgItem(dialog, kType), t);
      ui::SetCurrentSelection(ui::GetDlgItem(dialog, kType), 0);
      for (const char* t : {"*", "127.0.0.1", "*.example.com"}) ui::AddItem(ui::GetDlgItem(dialog, kHost), t);
      ui::SetDlgItemText(dialog, kHost, "*");
      ui::Hwnd lines = ui::GetDlgItem(dialog, kLines);
      int stop = 80;
      ui::SetTabStops(lines, 1, &stop);
      ui::SetHorizontalExtent(lines, 1416);
      ui::AddItem(lines, "Allow-user:\tGET, joe, *, Default");
      ui::AddItem(lines, "Reject-group:\t*, guests, *.example.com, Default, and a tail that needs scrolling");
      ui::AddItem(lines, "Redirect-to:\thttp://www.example.com/");
      ui::Hwnd marks = ui::GetDlgItem(dialog, kMarks);
      for (const char* t : {"alpha", "beta", "gamma", "delta"}) ui::AddItem(marks, t);
      ui::CheckDlgButton(dialog, kTriState, ui::kIndeterminate);
      ui::CheckDlgButton(dialog, kRadio1, ui::kChecked);
      ui::SetTimer(dialog, 1, 200);
      return 1;
    }
    case ui::kWmTimer:
      ui::SetDlgItemInt(dialog, kCounter, ++ticks);
      return 1;
    case ui::kWmCommand: {
      int id = ui::CommandId(w);
      commands.push_back("command " + std::to_string(id) + " " + std::to_string(ui::CommandCode(w)));
      if (ui::CommandCode(w) != ui::kButtonClicked) return 1;
      switch (id) {
        case kAsk: {
          int r = ui::MessageBox(dialog, "Replace the old entries?\nThe list keeps the new ones.", "Gallery",
                                 ui::kMbYesNo | ui::kMbIconWarning | ui::kMbDefButton2);
          ui::SetDlgItemText(dialog, kAnswer, r == ui::kIdYes ? "answer yes" : r == ui::kIdNo ? "answer no" : "answer ?");
          return 1;
        }
        case kBrowse: {
          char file[260] = "";
          ui::OpenFileName ofn;
          ofn.owner = dialog;
          ofn.filter = "SACL File(*.SAC)\0*.sac\0All Files(*.*)\0*.*\0\0";
          ofn.file = file;
          ofn.fileSize = sizeof file;
          ofn.title = "Security File";
          ofn.flags = ui::kOfnFileMustExist | ui::kOfnHideReadOnly;
          bool chosen = ui::GetOpenFileName(&ofn);
          ui::SetDlgItemText(dialog, kAnswer, chosen ? file : "no file");
          return 1;
        }
        case kHelp:
          ui::WinHelp(dialog, "C:\\WINNT\\system32\\WEBMAIN.HLP", ui::kHelpContext, 4512);
          return 1;
        case kWait: {
          // Toggles the wait cursor, so that its look can be seen.
          ui::Cursor wait = ui::LoadSystemCursor(ui::SystemCursor::Wait);
          bool waiting = ui::GetCursor() == wait;
          ui::SetCursor(waiting ? ui::LoadSystemCursor(ui::SystemCursor::Arrow) : wait);
          ui::SetDlgItemText(dialog, kAnswer, waiting ? "ready" : "waiting");
          return 1;
        }
        case ui::kIdOk:
        case ui::kIdCancel: {
          ui::DialogInfo info;
          ui::GetDialogInfo(dialog, &info);
          finalState.clear();
          for (const ui::ControlInfo& c : info.controls) finalState.push_back(Describe(c));
          ui::KillTimer(dialog, 1);
          ui::EndDialog(dialog, id);
          return 1;
        }
      }
      return 1;
    }
  }
  return 0;
}

intptr_t result = 0;
constexpr uint32_t kRun = ui::kWmUser + 10;

ui::LResult StarterProc(ui::Hwnd window, uint32_t message, ui::WParam w, ui::LParam l) {
  if (message == kRun) {
    ui::Module module = ui::FindResourceModule("gallery.dll");
    result = ui::DialogBoxParam(module, "GALLERY", window, GalleryProc, 0);
    finalcut::FApplication::getApplicationObject()->quit();
    return 0;
  }
  return ui::DefWindowProc(window, message, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr, "Usage: ui_gallery REPORT\n");
    return argc == 2 ? 0 : 2;
  }
  ui::RegisterResources("gallery.dll", {.dialogs = kDialogs});
  int status;
  {
    ui::terminal::Application app(argv[0]);
    finalcut::FDialog desk(&app);
    desk.setText("ui gallery");
    desk.setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{app.getDesktopWidth(), app.getDesktopHeight()}, false);
    finalcut::FWidget::setMainWidget(&desk);
    ui::terminal::TerminalRenderer renderer(&app, &desk);
    ui::ScopedRenderer use(&renderer);
    ui::Hwnd starter = ui::CreateHostWindow("gallery", StarterProc, 0);
    ui::PostMessage(starter, kRun, 0, 0);
    desk.show();
    status = app.exec();
    ui::DestroyWindow(starter);
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "result %ld\n", static_cast<long>(result));
  for (const std::string& line : commands) std::fprintf(out, "%s\n", line.c_str());
  for (const std::string& line : finalState) std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
  return status;
}
