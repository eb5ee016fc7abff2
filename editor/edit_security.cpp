// Edit Access Control (EDITSECURITY): its set-up, the lists of types,
// methods, realms and names, the rules that enable, show and hide its
// controls, what the fields show for the selected line, and the
// context-help mode. The operations on lines are in edit_security_entries.cpp.
#include "editor/edit_security.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "aclcore/acl_list_ui.h"
#include "aclcore/acl_table.h"
#include "aclcore/placement.h"
#include "config/virtual_servers.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "include/server_config.h"
#include "platform/files.h"
#include "realm/realm_store.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr int kListTabStop = 80;
constexpr int kListExtent = 1416;
constexpr char kNoAclFile[] = "[No Access Control File found]";
constexpr char kAclFileError[] = "[Error accessing ACL file]";
constexpr char kUserNameLabel[] = "User Name:";
constexpr char kGroupNameLabel[] = "Group Name:";
constexpr char kEndHelp[] = "End &Help";
constexpr char kContextHelp[] = "Context &Help";
constexpr uint32_t kHelpEditCommand = 4512;

// The edit-change the dialog posts itself after a selection change of a
// combo, so that the controls are judged by the combo's new text.
constexpr uint32_t kComboChanged = ui::kComboEditChange;

const char* const kEntryTypes[] = {kAclAllowUser, kAclAllowGroup, kAclRejectUser, kAclRejectGroup};
const char* const kMethods[] = {"*", "GET", "HEAD", "POST"};

// The controls that move with the entry types, with their labels.
const int kEntryFields[] = {ids::kEditUp,     ids::kEditDown,      ids::kEditMethod, ids::kEditMethodLabel,
                            ids::kEditRealm,  ids::kEditRealmLabel, ids::kEditName,   ids::kEditNameLabel,
                            ids::kEditHost,   ids::kEditHostLabel};
const int kRedirectFields[] = {ids::kEditRedirect, ids::kEditRedirectLabel};
const int kSecurityFields[] = {ids::kEditSecurityFile, ids::kEditSecurityFileLabel, ids::kEditBrowse};
const int kPlacementButtons[] = {ids::kEditMultiple, ids::kEditPrepend, ids::kEditAppend, ids::kEditReplace,
                                 ids::kEditPrompt};

struct PopupContext {
  int id;
  uint32_t context;
};
constexpr PopupContext kPopupContexts[] = {
    {ids::kEditList, 4544},         {ids::kEditUp, 4545},         {ids::kEditDown, 4545},
    {ids::kEditType, 4529},         {ids::kEditMethod, 4530},     {ids::kEditName, 4531},
    {ids::kEditRealm, 4555},        {ids::kEditHost, 4532},       {ids::kEditRedirect, 4534},
    {ids::kEditAdd, 4535},          {ids::kEditDelete, 4536},     {ids::kEditModify, 4537},
    {ids::kEditBrowsing, 4540},     {ids::kEditMultiple, 4518},   {ids::kEditPrepend, 4547},
    {ids::kEditAppend, 4542},       {ids::kEditReplace, 4543},    {ids::kEditPrompt, 4528},
    {ids::kEditApplySubdirectories, 4552}, {ids::kEditApplyFiles, 4553}, {ids::kEditFlush, 4525},
    {ui::kIdOk, 4549},              {ui::kIdCancel, 4539},
};

EditState g_edit;

ui::Hwnd Item(ui::Hwnd dialog, int id) { return ui::GetDlgItem(dialog, id); }
void Enable(ui::Hwnd dialog, int id, bool on) { ui::EnableWindow(Item(dialog, id), on); }
void Show(ui::Hwnd dialog, int id, bool on) { ui::ShowWindow(Item(dialog, id), on); }

bool HasText(ui::Hwnd dialog, int id) { return ui::GetWindowTextLength(Item(dialog, id)) > 0; }

// --- Set-up ---------------------------------------------------------------

// Whether the virtual server that serves `directory` allows browsing: the
// first server in registry order, "Default" apart, whose document root
// occurs in the directory's path decides, else "Default". A missing value
// reads as off, as the server reads it.
bool BrowsingAllowed(const char* directory) {
  std::string path = directory;
  path += '\\';
  auto servers = std::make_unique<VirtualServerTable>();
  if (ReadVirtualServers(VirtualServerReading::kAsListed, servers.get()) != platform::kOk) return false;
  int serving = LookUpVirtualServer(*servers, [&path](const VirtualServer& server) {
    // An empty document root would lie inside every path.
    return !EqualNoCase(server.name, "Default") && server.directory[0] && strcmp(server.directory, "\\") != 0 &&
           ContainsNoCase(path, server.directory);
  }, true);
  return serving >= 0 && servers->servers[serving].browsingEnabled != 0;
}

int DirectoryKind() {
  const bool* kinds = Module().aclKind;
  if (kinds[kAclGlobal]) return kAclGlobal;
  if (kinds[kAclVirtualPath]) return kAclVirtualPath;
  return kinds[kAclBrowse] ? kAclBrowse : -1;
}

// Step 6: one object. False after a message when the dialog cannot go on.
bool SetUpOneObject(ui::Hwnd dialog) {
  const SelectedObject& selected = Selected();
  int kind = kAclFile;
  if (selected.is_directory) {
    if (!BrowsingAllowed(selected.path)) Enable(dialog, ids::kEditBrowsing, false);
    kind = DirectoryKind();
    if (kind == -1) {
      ErrorBox(dialog, BoxKind::Warning, "Unknown type of Access Control on a directory requested");
      // The label says Browse; so does the save.
      kind = kAclBrowse;
      Module().aclKind[kAclBrowse] = true;
    }
    for (int id : kPlacementButtons) Enable(dialog, id, true);
    ui::CheckDlgButton(dialog, ids::kEditBrowsing, ui::kIndeterminate);
    Enable(dialog, ids::kEditApplySubdirectories, true);
    Enable(dialog, ids::kEditApplyFiles, true);
    ui::CheckDlgButton(dialog, ids::kEditApplyFiles, ui::kChecked);
    if (kind == kAclVirtualPath) {
      for (int id : {ids::kEditApplySubdirectories, ids::kEditApplyFiles}) {
        ui::CheckDlgButton(dialog, id, ui::kChecked);
        Enable(dialog, id, false);
      }
      ui::CheckRadioButton(dialog, ids::kEditPrepend, ids::kEditAppend, ids::kEditReplace);
      for (int id : kPlacementButtons) Enable(dialog, id, false);
      ui::CheckDlgButton(dialog, ids::kEditBrowsing, ui::kChecked);
      Enable(dialog, ids::kEditBrowsing, false);
    }
  } else {
    Enable(dialog, ids::kEditBrowsing, false);
    for (int id : kPlacementButtons) Enable(dialog, id, false);
  }

  char aclPath[kAclPathSize];
  if (!AclFilePath(static_cast<AclKind>(kind), selected.path, aclPath)) {
    ErrorBox(dialog, BoxKind::Warning, kMsgCannotBuildAclName, selected.path);
    return false;
  }
  ui::Hwnd list = Item(dialog, ids::kEditList);
  uint32_t error = 0;
  g_edit.lineCount = LoadAclIntoList(dialog, list, aclPath, &g_edit.table, &error);
  if (error != 0) ui::InsertItem(list, 0, error == kAclFileMissing ? kNoAclFile : kAclFileError);

  char label[64];
  snprintf(label, sizeof label, "Current %s Access Control:", KindWord(kind));
  ui::SetDlgItemText(dialog, ids::kEditLabel, label);
  return true;
}

// Step 7: several objects; the first directory among them offers the Apply
// boxes and the browsing mark.
void SetUpSeveralObjects(ui::Hwnd dialog) {
  ui::SetDlgItemText(dialog, ids::kEditLabel, "New Access Control:");
  Enable(dialog, ids::kEditBrowsing, false);
  for (int index = 0; index < Selected().count; ++index) {
    char path[kPathLimit + 1];
    SelectedItemPath(index, path, sizeof path);
    uint32_t attributes = platform::GetFileAttributes(path);
    if (attributes == platform::kInvalidAttributes) {
      ErrorBox(dialog, BoxKind::Warning, "Cannot get file attributes for %s, error is %s", path,
               SystemErrorText());
      continue;
    }
    if (attributes & platform::kAttrDirectory) {
      Enable(dialog, ids::kEditApplySubdirectories, true);
      Enable(dialog, ids::kEditApplyFiles, true);
      Enable(dialog, ids::kEditBrowsing, true);
      ui::CheckDlgButton(dialog, ids::kEditApplyFiles, ui::kChecked);
      break;
    }
  }
}

void CollectName(void* context, const char* name) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// Step 9: "Default" first, the other realms in sorted order.
void FillRealms(ui::Hwnd dialog) {
  std::vector<std::string> realms;
  ListRealms(CollectName, &realms);
  std::string first = kAclDefaultRealm;
  std::vector<std::string> others;
  for (const std::string& realm : realms) {
    if (EqualNoCase(realm, kAclDefaultRealm)) first = realm;
    else others.push_back(realm);
  }
  std::sort(others.begin(), others.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  ui::Hwnd combo = Item(dialog, ids::kEditRealm);
  ui::InsertItem(combo, -1, first.c_str());
  for (const std::string& realm : others) ui::InsertItem(combo, -1, realm.c_str());
  ui::SetCurrentSelection(combo, 0);
}

bool SetUp(ui::Hwnd dialog) {
  g_edit = EditState{};
  g_edit.single = Selected().count == 1;

  ui::Hwnd list = Item(dialog, ids::kEditList);
  ui::SetWindowFont(list, ui::StockFont::AnsiFixed);
  int stops[] = {kListTabStop};
  ui::SetTabStops(list, 1, stops);
  ui::SetHorizontalExtent(list, kListExtent);

  ui::Hwnd types = Item(dialog, ids::kEditType);
  for (const char* type : kEntryTypes) ui::InsertItem(types, -1, type);
  // Both lines exist once per file; a merge into several objects' ACLs could
  // give them a second one, so they are offered for one object only.
  if (g_edit.single) {
    ui::InsertItem(types, -1, kAclRedirectTo);
    ui::InsertItem(types, -1, kAclSecurityFile);
  }
  ui::SetCurrentSelection(types, 0);
  CopyBounded(g_edit.previousType, kAclAllowUser, sizeof g_edit.previousType);

  ui::Hwnd methods = Item(dialog, ids::kEditMethod);
  for (const char* method : kMethods) ui::InsertItem(methods, -1, method);
  ui::SetCurrentSelection(methods, 0);
  ui::SetDlgItemText(dialog, ids::kEditHost, "*");

  if (!CreateEntryTable(&g_edit.table, kAclTableInitialSlots)) {
    ErrorBox(dialog, BoxKind::Warning, "Not enough memory to load current Access Control List");
    return false;
  }

  ui::CheckDlgButton(dialog, ids::kEditFlush, Module().flushChoice ? ui::kChecked : ui::kUnchecked);
  // The range holds "Enable &Browsing" too, which this clears.
  ui::CheckRadioButton(dialog, ids::kEditPrepend, ids::kEditAppend, ids::kEditPrompt);
  g_edit.currentSlot = 0;
  g_edit.lineCount = 0;

  if (g_edit.single) {
    if (!SetUpOneObject(dialog)) return false;
  } else {
    SetUpSeveralObjects(dialog);
  }
  SetEditCaption(dialog);
  FillRealms(dialog);
  ui::PostMessage(dialog, ui::kWmCommand, ui::MakeCommand(ids::kEditRealm, ui::kComboSelChange),
                  ui::ToParam(Item(dialog, ids::kEditRealm)));
  return true;
}

// --- Line selection, type and realm ---------------------------------------

int SelectedLine(ui::Hwnd dialog) { return ui::GetCurrentSelection(Item(dialog, ids::kEditList)); }

// The type of a line by its header (the text before its colon); the value
// never counts, so a user named "Redirect-to" stays a user.
const char* LineType(const char* line) {
  const char* colon = strchr(line, ':');
  size_t length = colon != nullptr ? static_cast<size_t>(colon - line) : 0;
  for (const char* type : {kAclRedirectTo, kAclAllowUser, kAclAllowGroup, kAclRejectUser, kAclRejectGroup,
                           kAclSecurityFile}) {
    if (EqualNoCase(std::string_view(line, length), type)) return type;
  }
  return nullptr;
}

void SetNameLabel(ui::Hwnd dialog, const char* type) {
  ui::SetDlgItemText(dialog, ids::kEditNameLabel, IsGroupType(type) ? kGroupNameLabel : kUserNameLabel);
}

void SelectItemOrSay(ui::Hwnd dialog, int id, const char* text, const char* message) {
  ui::Hwnd combo = Item(dialog, id);
  int index = ui::FindItemExact(combo, -1, text);
  if (index >= 0) ui::SetCurrentSelection(combo, index);
  else if (message != nullptr) ErrorBox(dialog, BoxKind::Warning, message, text);
}

void ShowSelectedLine(ui::Hwnd dialog) {
  ui::Hwnd list = Item(dialog, ids::kEditList);
  if (g_edit.lineCount == 0) {
    // The placeholder line cannot be selected.
    ui::SetCurrentSelection(list, -1);
    return;
  }
  int line = SelectedLine(dialog);
  if (line < 0) {
    ErrorBox(dialog, BoxKind::Warning, "No entry is selected");
    return;
  }
  char text[kAclLineSize];
  ui::GetItemText(list, line, text, sizeof text);
  long data = static_cast<long>(ui::GetItemData(list, line));
  g_edit.currentSlot = static_cast<int>(data);
  const char* type = LineType(text);
  if (type == nullptr) return;
  SelectItemOrSay(dialog, ids::kEditType, type, nullptr);
  SetNameLabel(dialog, type);
  CopyBounded(g_edit.previousType, type, sizeof g_edit.previousType);

  const char* tab = strchr(text, '\t');
  const char* value = tab != nullptr ? tab + 1 : "";
  if (!IsEntryType(type)) {
    bool redirect = strcmp(type, kAclRedirectTo) == 0;
    ui::SetDlgItemText(dialog, redirect ? ids::kEditRedirect : ids::kEditSecurityFile, value);
    UpdateEntryControls(dialog);
    return;
  }
  // Only a slot of the table backs an entry's fields.
  if (data < 0 || data >= g_edit.table.count || g_edit.table.slots[data].host[0] == '\0') return;
  const AclEditEntry& slot = g_edit.table.slots[data];
  SelectItemOrSay(dialog, ids::kEditMethod, slot.method, "%s is an unsupported Method");
  ui::Hwnd realms = Item(dialog, ids::kEditRealm);
  int realm = ui::FindItemExact(realms, -1, slot.realm);
  if (realm < 0) {
    ErrorBox(dialog, BoxKind::Warning, "%s is an invalid Realm Name", slot.realm);
  } else {
    ui::SetCurrentSelection(realms, realm);
    FillNameList(dialog, slot.realm, type);
  }
  ui::Hwnd names = Item(dialog, ids::kEditName);
  int name = ui::FindItemExact(names, -1, slot.user);
  if (name >= 0) {
    ui::SetCurrentSelection(names, name);
  } else if (strcmp(slot.user, "+") != 0) {
    ErrorBox(dialog, BoxKind::Warning,
             "%s is an invalid User/Group Name, you might want to add that name into the database using the "
             "Vantoria Configuration",
             slot.user);
  }
  ui::SetDlgItemText(dialog, ids::kEditHost, slot.host);
  UpdateEntryControls(dialog);
}

void PutLineValue(ui::Hwnd dialog, const char* type, int field) {
  int line = FindLineStarting(dialog, type);
  if (line < 0) return;
  char text[kAclLineSize];
  ui::GetItemText(Item(dialog, ids::kEditList), line, text, sizeof text);
  const char* tab = strchr(text, '\t');
  ui::SetDlgItemText(dialog, field, tab != nullptr ? tab + 1 : "");
}

void TypeChanged(ui::Hwnd dialog) {
  char type[kTypeLimit + 1];
  CurrentType(dialog, type, sizeof type);
  if (!IsEntryType(type)) {
    UpdateEntryControls(dialog);
    CopyBounded(g_edit.previousType, type, sizeof g_edit.previousType);
    bool redirect = strcmp(type, kAclRedirectTo) == 0;
    PutLineValue(dialog, type, redirect ? ids::kEditRedirect : ids::kEditSecurityFile);
    return;
  }
  bool group = IsGroupType(type);
  if (strstr(g_edit.previousType, group ? "group" : "user") != nullptr) return;
  SetNameLabel(dialog, type);
  char realm[kRealmLimit + 1];
  ComboText(dialog, ids::kEditRealm, realm, sizeof realm);
  FillNameList(dialog, realm, type);
  UpdateEntryControls(dialog);
  CopyBounded(g_edit.previousType, type, sizeof g_edit.previousType);
}

void RealmChanged(ui::Hwnd dialog) {
  char realm[kRealmLimit + 1];
  char type[kTypeLimit + 1];
  ComboText(dialog, ids::kEditRealm, realm, sizeof realm);
  CurrentType(dialog, type, sizeof type);
  FillNameList(dialog, realm, IsGroupType(type) ? kAclAllowGroup : kAclAllowUser);
}

void ApplyBoxClicked(ui::Hwnd dialog) {
  bool either = ui::IsDlgButtonChecked(dialog, ids::kEditApplySubdirectories) == ui::kChecked ||
                ui::IsDlgButtonChecked(dialog, ids::kEditApplyFiles) == ui::kChecked;
  if (either) {
    for (int id : kPlacementButtons) Enable(dialog, id, true);
    ui::CheckDlgButton(dialog, ids::kEditBrowsing, ui::kIndeterminate);
  } else if (g_edit.single) {
    for (int id : kPlacementButtons) Enable(dialog, id, false);
    ui::CheckDlgButton(dialog, ids::kEditBrowsing, ui::kChecked);
  }
}

// --- Context help ---------------------------------------------------------

uint32_t PopupContextOf(int id) {
  for (const PopupContext& p : kPopupContexts) {
    if (p.id == id) return p.context;
  }
  return 0;
}

void SetContextHelp(ui::Hwnd dialog, bool on) {
  ModuleState& state = Module();
  if (on) {
    state.contextHelp = true;
    ui::SetCursor(state.helpCursor);
    ui::SetDlgItemText(dialog, ids::kEditContextHelp, kEndHelp);
    UpdateEntryControls(dialog);
    ui::SetCapture(dialog);
    return;
  }
  ui::ReleaseCapture();
  ui::WinHelp(dialog, state.helpFile, ui::kHelpQuit, 0);
  state.contextHelp = false;
  ui::SetCursor(state.arrowCursor);
  ui::SetDlgItemText(dialog, ids::kEditContextHelp, kContextHelp);
}

// A click while the mode is on: "End &Help" ends it, a control with a
// pop-up context shows it, anything else does nothing.
void ContextHelpClick(ui::Hwnd dialog, ui::LParam point) {
  ui::Hwnd under = ui::ChildWindowFromPoint(dialog, ui::PointX(point), ui::PointY(point));
  int id = under == dialog ? 0 : ui::GetDlgCtrlID(under);
  if (id == ids::kEditContextHelp) {
    SetContextHelp(dialog, false);
    return;
  }
  if (uint32_t context = PopupContextOf(id)) ui::WinHelp(dialog, Module().helpFile, ui::kHelpContextPopup, context);
}

// F1: the focused control's pop-up context, in the mode or not; without
// one, the dialog's own topic.
void HelpKey(ui::Hwnd dialog, int id) {
  if (uint32_t context = PopupContextOf(id)) {
    ui::WinHelp(dialog, Module().helpFile, ui::kHelpContextPopup, context);
  } else {
    ui::WinHelp(dialog, Module().helpFile, ui::kHelpContext, kHelpEditCommand);
  }
}

void Command(ui::Hwnd dialog, int id, uint32_t code) {
  switch (id) {
    case ids::kEditList:
      if (code == ui::kListSelChange && !Module().contextHelp) ShowSelectedLine(dialog);
      return;
    case ids::kEditType:
      if (code == ui::kComboSelChange) TypeChanged(dialog);
      return;
    case ids::kEditRealm:
      if (code == ui::kComboSelChange) RealmChanged(dialog);
      [[fallthrough]];
    case ids::kEditMethod:
    case ids::kEditName:
    case ids::kEditHost:
      if (code == ui::kComboSelChange) {
        ui::PostMessage(dialog, ui::kWmCommand, ui::MakeCommand(id, kComboChanged), ui::ToParam(Item(dialog, id)));
      } else if (code == kComboChanged) {
        UpdateEntryControls(dialog);
      }
      return;
    case ids::kEditRedirect:
    case ids::kEditSecurityFile:
      if (code == ui::kEditChange) UpdateEntryControls(dialog);
      return;
    case ids::kEditApplySubdirectories:
    case ids::kEditApplyFiles:
      if (code == ui::kButtonClicked) ApplyBoxClicked(dialog);
      return;
    case ids::kEditContextHelp:
      SetContextHelp(dialog, !Module().contextHelp);
      return;
    case ids::kEditAdd: AddLine(dialog); return;
    case ids::kEditDelete: DeleteLine(dialog); return;
    case ids::kEditModify: ModifyLine(dialog); return;
    case ids::kEditUp: MoveLine(dialog, -1); return;
    case ids::kEditDown: MoveLine(dialog, +1); return;
    case ids::kEditBrowse: BrowseSecurityFile(dialog); return;
    case ui::kIdOk: SaveAndClose(dialog); return;
    case ui::kIdCancel: CloseEditDialog(dialog, -1); return;
  }
}

}  // namespace

EditState& EditDialog() { return g_edit; }

void ComboText(ui::Hwnd dialog, int id, char* out, int size) {
  ui::Hwnd combo = Item(dialog, id);
  out[0] = '\0';
  if (ui::GetControlStyle(combo) & ui::style::kDropDownList) {
    int index = ui::GetCurrentSelection(combo);
    if (index >= 0) ui::GetItemText(combo, index, out, size);
  } else {
    ui::GetWindowText(combo, out, size);
  }
}

void CurrentType(ui::Hwnd dialog, char* out, int size) { ComboText(dialog, ids::kEditType, out, size); }

bool IsEntryType(const char* type) {
  return !EqualNoCase(type, kAclRedirectTo) && !EqualNoCase(type, kAclSecurityFile);
}

bool IsGroupType(const char* type) { return strstr(type, "group") != nullptr; }

int FindLineStarting(ui::Hwnd dialog, const char* prefix) {
  ui::Hwnd list = Item(dialog, ids::kEditList);
  int count = ui::GetItemCount(list);
  for (int i = 0; i < count; ++i) {
    char text[kAclLineSize];
    ui::GetItemText(list, i, text, sizeof text);
    if (StartsWithNoCase(text, prefix)) return i;
  }
  return -1;
}

void UpdateEntryControls(ui::Hwnd dialog) {
  char type[kTypeLimit + 1];
  CurrentType(dialog, type, sizeof type);
  int line = SelectedLine(dialog);
  if (IsEntryType(type)) {
    for (int id : kEntryFields) Enable(dialog, id, true);
    Show(dialog, ids::kEditMethod, true);
    Show(dialog, ids::kEditMethodLabel, true);
    for (int id : kRedirectFields) Show(dialog, id, false), Enable(dialog, id, false);
    for (int id : kSecurityFields) Show(dialog, id, false), Enable(dialog, id, false);

    char realm[kRealmLimit + 1];
    char name[kNameLimit + 1];
    ComboText(dialog, ids::kEditRealm, realm, sizeof realm);
    ComboText(dialog, ids::kEditName, name, sizeof name);
    bool complete = realm[0] != '\0' && name[0] != '\0' && HasText(dialog, ids::kEditHost);
    Enable(dialog, ids::kEditAdd, complete);
    Enable(dialog, ids::kEditModify, complete && line >= 0);
    Enable(dialog, ids::kEditDelete, line >= 0);

    int last = ui::GetItemCount(Item(dialog, ids::kEditList)) - 1;
    Enable(dialog, ids::kEditUp, line > 0);
    Enable(dialog, ids::kEditDown, line >= 0 && line < last);
    return;
  }
  for (int id : kEntryFields) Enable(dialog, id, false);
  Show(dialog, ids::kEditMethod, false);
  Show(dialog, ids::kEditMethodLabel, false);
  bool redirect = EqualNoCase(type, kAclRedirectTo);
  for (int id : kRedirectFields) Show(dialog, id, redirect), Enable(dialog, id, redirect);
  for (int id : kSecurityFields) Show(dialog, id, !redirect), Enable(dialog, id, !redirect);

  int existing = FindLineStarting(dialog, type);
  if (existing >= 0 && existing != line) ui::SetCurrentSelection(Item(dialog, ids::kEditList), existing);
  bool text = HasText(dialog, ids::kEditRedirect) || HasText(dialog, ids::kEditSecurityFile);
  Enable(dialog, ids::kEditAdd, text && existing < 0);
  Enable(dialog, ids::kEditModify, text && existing >= 0);
  Enable(dialog, ids::kEditDelete, text && existing >= 0);
}

void SetEditCaption(ui::Hwnd dialog) {
  const SelectedObject& selected = Selected();
  char title[kPathLimit + 96];
  int count = g_edit.lineCount;
  if (g_edit.single) {
    snprintf(title, sizeof title, "%d Access Control entr%s for %s%s", count, count == 1 ? "y" : "ies",
             selected.is_directory ? "directory " : "file ", selected.path);
  } else {
    snprintf(title, sizeof title, "%d Access Control entr%s for multiple Vantoria Objects", count,
             count == 1 ? "y" : "ies");
  }
  ui::SetWindowText(dialog, title);
}

namespace {
struct NameTarget {
  ui::Hwnd combo;
};
void InsertNameAtTop(void* context, const char* name) {
  ui::InsertItem(static_cast<NameTarget*>(context)->combo, 0, name);
}
}  // namespace

void FillNameList(ui::Hwnd dialog, const char* realm, const char* type) {
  NameTarget target{Item(dialog, ids::kEditName)};
  ui::ResetItems(target.combo);
  if (strstr(type, "user") != nullptr) {
    ListRealmUsers(realm, InsertNameAtTop, &target);
    ui::InsertItem(target.combo, 0, "+");
    ui::InsertItem(target.combo, 0, "*");
  } else {
    ListRealmGroups(realm, InsertNameAtTop, &target);
  }
  ui::SetCurrentSelection(target.combo, -1);
}

void CloseEditDialog(ui::Hwnd dialog, intptr_t result) {
  FreeEntryTable(&g_edit.table);
  if (Module().contextHelp) SetContextHelp(dialog, false);
  ui::EndDialog(dialog, result);
}

intptr_t EditSecurityProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
  switch (message) {
    case ui::kWmInitDialog:
      if (!SetUp(dialog)) CloseEditDialog(dialog, -1);
      return 1;
    case ui::kWmCommand:
      Command(dialog, ui::CommandId(wParam), ui::CommandCode(wParam));
      return 1;
    case ui::kWmLButtonDown:
      if (Module().contextHelp) ContextHelpClick(dialog, lParam);
      return 1;
    case ui::kWmHelp:
      HelpKey(dialog, static_cast<int>(wParam));
      return 1;
  }
  return 0;
}

}  // namespace editor
