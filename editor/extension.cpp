// File Manager's events: load and unload, the menu and its states, the
// toolbar, help strings and help topics.
#include "editor/editor.h"
#include "include/bounded.h"
#include "platform/paths.h"
#include "ui/controls.h"
#include "ui/fmext.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

// In button order; each button's help string is its command's string.
constexpr EXT_BUTTON kButtons[] = {
    {kCmdTest, kCmdTest, 0},   {kCmdEdit, kCmdEdit, 0},   {kCmdView, kCmdView, 0},
    {kCmdRemove, kCmdRemove, 0}, {kCmdFind, kCmdFind, 0}, {kCmdFlush, kCmdFlush, 0},
    {kCmdConfigure, kCmdConfigure, 0},
};
constexpr uint16_t kButtonCount = sizeof kButtons / sizeof kButtons[0];

ui::LResult Load(ui::Hwnd fileManager, FMS_LOAD* load) {
  ModuleState& state = Module();
  state.module = ui::FindResourceModule(kModuleName);
  if (state.module == ui::Module::None) state.module = RegisterEditorResources();

  state.waitCursor = ui::LoadSystemCursor(ui::SystemCursor::Wait);
  if (state.waitCursor == ui::Cursor::None)
    ErrorBox(fileManager, BoxKind::Warning, "Could not create wait cursor; error is %s",
             SystemErrorText());
  state.arrowCursor = ui::LoadSystemCursor(ui::SystemCursor::Arrow);
  state.helpCursor = ui::LoadCursorResource(state.module, kHelpCursorResource);
  if (state.helpCursor == ui::Cursor::None)
    ErrorBox(fileManager, BoxKind::Warning, "Could not create help cursor; error is %s",
             SystemErrorText());

  state.fileManager = fileManager;
  state.menuDelta = load->menuDelta;
  CopyBounded(load->menuName, kMenuTitle, sizeof load->menuName);

  if (state.menuBar != ui::Menu::None) ui::DestroyMenu(state.menuBar);  // a repeated load
  state.menu = ui::Menu::None;
  state.menuBar = ui::LoadMenuResource(state.module, kMenuResource);
  ui::Menu popup = ui::GetSubMenu(state.menuBar, 0);
  if (popup == ui::Menu::None) {
    ErrorBox(fileManager, BoxKind::Warning, "Could not create menu; error is %s",
             SystemErrorText());
    if (state.menuBar != ui::Menu::None) ui::DestroyMenu(state.menuBar);
    state.menuBar = ui::Menu::None;
    return 0;
  }
  state.menu = popup;
  load->menu = popup;
  load->size = kFmsLoadSize;

  char directory[platform::kMaxPath + 1] = {};
  uint32_t length = platform::GetSystemDirectory(directory, platform::kMaxPath);
  if (length == 0 || length >= platform::kMaxPath) {
    ErrorBox(fileManager, BoxKind::Warning,
             "Couldn't get system directory, using %s; error is %s", kFallbackSystemDirectory,
             SystemErrorText());
    CopyBounded(directory, kFallbackSystemDirectory, sizeof directory);
  }
  CopyBounded(state.helpFile, directory, sizeof state.helpFile);
  AppendBounded(state.helpFile, kHelpFileName, sizeof state.helpFile);
  return 1;
}

void Unload() {
  ModuleState& state = Module();
  if (state.menuBar != ui::Menu::None) ui::DestroyMenu(state.menuBar);
  state.menuBar = ui::Menu::None;
  state.menu = ui::Menu::None;
}

// Test, Edit, View, Remove and Find need an object: one selected in the file
// list, or the tree's current directory. Flush and Configure need none.
void UpdateMenu(ui::Menu menu) {
  ModuleState& state = Module();
  SelectedObject& selected = state.selected;
  selected.count = static_cast<int>(ui::SendMessage(state.fileManager, FM_GETSELCOUNTLFN, 0, 0));
  if (selected.count == 0) {
    selected.focus = static_cast<int>(ui::SendMessage(state.fileManager, FM_GETFOCUS, 0, 0));
    if (selected.focus == kFmFocusTree) selected.count = 1;
  }
  if (menu == ui::Menu::None) return;

  using namespace ui::menu_flags;
  auto set = [&](int command, bool enabled) {
    ui::EnableMenuItem(menu, state.menuDelta + command, kByCommand | (enabled ? kEnabled : kGrayed));
  };
  set(kCmdConfigure, true);
  set(kCmdFlush, true);
  bool haveObject = selected.count != 0;
  for (int command : {kCmdRemove, kCmdEdit, kCmdFind, kCmdTest, kCmdView}) set(command, haveObject);
}

void ToolbarLoad(FMS_TOOLBARLOAD* toolbar) {
  toolbar->size = kFmsToolbarLoadSize;
  toolbar->buttons = kButtons;
  toolbar->buttonCount = kButtonCount;
  toolbar->bitmapCount = kButtonCount;
  toolbar->bitmapId = kToolbarBitmapResource;
}

void HelpString(FMS_HELPSTRING* help) {
  const char* text = CommandHelpString(help->command);
  if (text != nullptr) CopyBounded(help->text, text, sizeof help->text);
  help->text[sizeof help->text - 1] = '\0';
}

void HelpMenuItem(int command) {
  uint32_t context = CommandHelpContext(command);
  if (context == 0) return;
  const ModuleState& state = Module();
  ui::WinHelp(state.fileManager, state.helpFile, ui::kHelpContext, context);
}

}  // namespace

const char* CommandHelpString(int command) {
  switch (command) {
    case -1:
      return "Find, remove, test or edit Vantoria Access Control on the selected objects (files "
             "and/or directories)";
    case kCmdRemove:
      return "Remove Vantoria Access Control from the selected objects (files or directories)";
    case kCmdEdit:
      return "Add or change the Vantoria Access Control associated with the selected objects "
             "(files or directories)";
    case kCmdFind:
      return "Find objects (files and/or directories) with Vantoria Access control";
    case kCmdTest:
      return "Test the Vantoria Access Control associated with the selected objects (files or "
             "directories)";
    case kCmdFlush:
      return "Tell the Vantoria Server to flush the Access Control cache";
    case kCmdView:
      return "Show the Vantoria Access Control associated with the selected objects (files or "
             "directories)";
    case kCmdConfigure:
      return "Start the Control Panel Applet to configure the Vantoria Server";
  }
  return nullptr;
}

uint32_t CommandHelpContext(int command) {
  switch (command) {
    case kCmdRemove: return 4526;
    case kCmdEdit: return 4512;
    case kCmdFind: return 4524;
    case kCmdTest: return 4523;
    case kCmdFlush: return 4550;
    case kCmdView: return 4556;
    case kCmdConfigure: return 3013;
  }
  return 0;
}

void DialogHelp(ui::Hwnd dialog, uint32_t context) {
  ui::WinHelp(dialog, Module().helpFile, ui::kHelpContext, context);
}

void UseDisplayLineList(ui::Hwnd list) {
  constexpr int kTabStop = 80;
  constexpr int kExtent = 1600;
  ui::SetWindowFont(list, ui::StockFont::AnsiFixed);
  int stops[] = {kTabStop};
  ui::SetTabStops(list, 1, stops);
  ui::SetHorizontalExtent(list, kExtent);
}

void ProcessAttach() {
  Module().module = RegisterEditorResources();
}

ui::LResult ExtensionProc(ui::Hwnd fileManager, uint16_t code, ui::LParam param) {
  switch (code) {
    case kFmEventLoad:
      if (param == 0) return 0;
      return Load(fileManager, reinterpret_cast<FMS_LOAD*>(param));
    case kFmEventUnload:
      Unload();
      return 0;
    case kFmEventInitMenu:
      UpdateMenu(static_cast<ui::Menu>(static_cast<uintptr_t>(param)));
      return 0;
    case kFmEventUserRefresh:
      // No menu comes with a refresh; the states follow the new selection
      // all the same, for a host that shows them outside the open menu.
      UpdateMenu(Module().menu);
      return 0;
    case kFmEventToolbarLoad:
      if (param != 0) ToolbarLoad(reinterpret_cast<FMS_TOOLBARLOAD*>(param));
      return 1;
    case kFmEventHelpString:
      if (param != 0) HelpString(reinterpret_cast<FMS_HELPSTRING*>(param));
      return 0;
    case kFmEventHelpMenuItem:
      HelpMenuItem(static_cast<int>(param));
      return 0;
    case kCmdRemove:
    case kCmdEdit:
    case kCmdFind:
    case kCmdTest:
    case kCmdFlush:
    case kCmdView:
    case kCmdConfigure:
      RunCommand(code);
      return 1;
  }
  return 1;
}

}  // namespace editor
