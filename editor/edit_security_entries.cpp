// Edit Access Control: the operations on the lines of the list (Add,
// Delete, Modify, Up, Down), the security-file chooser, and OK with its
// save and flush. Every check stops with its message before anything
// changes.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "aclcore/acl_file.h"
#include "aclcore/acl_table.h"
#include "editor/dialog_ids.h"
#include "editor/edit_security.h"
#include "editor/editor.h"
#include "editor/save_acl.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/paths.h"
#include "realm/realm_store.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/services.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr char kSecurityDirectory[] = "\\WIN32APP\\ZEL\\SSL\\SECURITY";
const char* const kSecurityFiles[] = {"domestic.sac", "export.sac", "none.sac",
                                      "dom_ca.sac",   "exp_ca.sac", "none_ca.sac"};
constexpr int kSecurityFilterString = 9;

ui::Hwnd Item(ui::Hwnd dialog, int id) { return ui::GetDlgItem(dialog, id); }
void Focus(ui::Hwnd dialog, int id) { ui::SetFocus(Item(dialog, id)); }

// The wait cursor while host names are looked up; the arrow again on every
// way out.
class WaitCursor {
 public:
  WaitCursor() { ui::SetCursor(Module().waitCursor); }
  ~WaitCursor() { ui::SetCursor(Module().arrowCursor); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A field's text cut at its first blank.
void ReadWord(ui::Hwnd dialog, int id, char* out, int size) {
  ComboText(dialog, id, out, size);
  out[strcspn(out, " \t")] = '\0';
}

// The five texts of an entry as the fields hold them, checked in order and
// with the host converted. False after the message (and the focus moved).
struct EntryFields {
  char type[kTypeLimit + 1];
  char method[kMethodLimit + 1];
  char realm[kRealmLimit + 1];
  char name[kNameLimit + 1];
  char host[kHostLimit + 1];       // as typed
  char converted[kHostLimit + 1];  // as stored
};
bool ReadEntryFields(ui::Hwnd dialog, EntryFields* f) {
  CurrentType(dialog, f->type, sizeof f->type);
  ComboText(dialog, ids::kEditMethod, f->method, sizeof f->method);
  ReadWord(dialog, ids::kEditRealm, f->realm, sizeof f->realm);
  if (f->realm[0] == '\0') {
    ErrorBox(dialog, BoxKind::Warning, "Please enter a valid Realm name");
    Focus(dialog, ids::kEditRealm);
    return false;
  }
  ReadWord(dialog, ids::kEditName, f->name, sizeof f->name);
  if (f->name[0] == '\0') {
    ErrorBox(dialog, BoxKind::Warning, "Please enter a valid User/Group name");
    Focus(dialog, ids::kEditName);
    return false;
  }
  ComboText(dialog, ids::kEditHost, f->host, sizeof f->host);
  if (f->host[0] == '\0') {
    ErrorBox(dialog, BoxKind::Warning, "Please enter a valid host name");
    Focus(dialog, ids::kEditHost);
    return false;
  }
  WaitCursor wait;
  int result = ConvertHostAddress(f->host, f->converted, sizeof f->converted);
  if (result > 0) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot convert %s into an IP Address string, error is %d", f->host,
             result);
    return false;
  }
  return true;
}

bool SameEntry(const AclEditEntry& slot, const EntryFields& f) {
  return EntriesEqual(&slot, f.type, f.method, f.name, f.converted, f.realm);
}

void StoreEntry(AclEditEntry* slot, const EntryFields& f) {
  CopyBounded(slot->header, f.type, sizeof slot->header);
  CopyBounded(slot->method, f.method, sizeof slot->method);
  CopyBounded(slot->user, f.name, sizeof slot->user);
  CopyBounded(slot->host, f.converted, sizeof slot->host);
  CopyBounded(slot->realm, f.realm, sizeof slot->realm);
}

void FormatEntry(const EntryFields& f, char* line, size_t size) {
  FormatEntryLine(line, size, f.type, f.method, f.name, f.converted, f.realm);
}

// The host box keeps every host used, as typed, the latest at the top.
void RememberHost(ui::Hwnd dialog, const char* host) {
  ui::Hwnd combo = Item(dialog, ids::kEditHost);
  if (ui::FindItemExact(combo, -1, host) < 0) ui::InsertItem(combo, 0, host);
}

void PutLine(ui::Hwnd list, int index, const char* text, long data) {
  int at = ui::InsertItem(list, index, text);
  ui::SetItemData(list, at, data);
  ui::SetCurrentSelection(list, at);
}

// The first line removes the placeholder that stands for a missing file.
void DropPlaceholder(ui::Hwnd list) {
  if (EditDialog().lineCount == 0) ui::ResetItems(list);
}

bool HeaderIs(const char* line, const char* header) {
  size_t length = strlen(header);
  return StartsWithNoCase(line, header) && line[length] == ':';
}

// The slot behind an entry line, or null for a line that has none.
AclEditEntry* SlotOf(ui::Hwnd list, int line) {
  EditState& state = EditDialog();
  char text[kAclLineSize];
  if (ui::GetItemText(list, line, text, sizeof text) < 0) return nullptr;
  if (HeaderIs(text, kAclRedirectTo) || HeaderIs(text, kAclSecurityFile)) return nullptr;
  long data = static_cast<long>(ui::GetItemData(list, line));
  if (data < 0 || data >= state.table.count || state.table.slots[data].host[0] == '\0') return nullptr;
  return &state.table.slots[data];
}

bool Ask(ui::Hwnd dialog, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Ask(ui::Hwnd dialog, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int answer = ErrorBoxV(dialog, BoxKind::Question, format, args);
  va_end(args);
  return answer == ui::kIdYes;
}

void AddEntry(ui::Hwnd dialog) {
  EditState& state = EditDialog();
  EntryFields f;
  if (!ReadEntryFields(dialog, &f)) return;
  int free = -1;
  for (int i = 0; i < state.table.count; ++i) {
    const AclEditEntry& slot = state.table.slots[i];
    if (slot.host[0] == '\0') {
      if (free < 0) free = i;
    } else if (SameEntry(slot, f)) {
      ErrorBox(dialog, BoxKind::Warning, "This entry already exists");
      return;
    }
  }
  if (free < 0) {
    int first = state.table.count;
    if (!GrowEntryTable(&state.table)) {
      ErrorBox(dialog, BoxKind::Warning, "Not enough memory to add new Access Control entries");
      return;
    }
    free = first;
  }
  StoreEntry(&state.table.slots[free], f);
  char line[kAclLineSize];
  FormatEntry(f, line, sizeof line);
  ui::Hwnd list = Item(dialog, ids::kEditList);
  DropPlaceholder(list);
  // New lines go last: they are evaluated after the lines already there.
  PutLine(list, -1, line, free);
  RememberHost(dialog, f.host);
  ++state.lineCount;
  SetEditCaption(dialog);
  UpdateEntryControls(dialog);
}

// The redirection URL or the security-file path (into a buffer of
// kSecurityFileLimit + 1); false after the message when the field is empty.
// Add and Modify word the security file's message differently.
bool ReadSpecialValue(ui::Hwnd dialog, bool redirect, const char* noSecurityFile, char* value) {
  int field = redirect ? ids::kEditRedirect : ids::kEditSecurityFile;
  ui::GetDlgItemText(dialog, field, value, (redirect ? kRedirectLimit : kSecurityFileLimit) + 1);
  if (value[0] != '\0') return true;
  ErrorBox(dialog, BoxKind::Warning, "%s", redirect ? "Please enter a redirection URL" : noSecurityFile);
  Focus(dialog, field);
  return false;
}

// Add for "Redirect-to" and "Security-File": one line at the top.
void AddSpecialLine(ui::Hwnd dialog, const char* type) {
  bool redirect = strcmp(type, kAclRedirectTo) == 0;
  int field = redirect ? ids::kEditRedirect : ids::kEditSecurityFile;
  char value[kSecurityFileLimit + 1];
  if (!ReadSpecialValue(dialog, redirect, "Please enter a security file", value)) return;
  if (!redirect && !IsSecurityFilePath(value)) {
    ErrorBox(dialog, BoxKind::Warning,
             "Invalid Security File path: Please enter the full path of a security file or look for typing "
             "error.");
    Focus(dialog, field);
    return;
  }
  char line[kAclLineSize];
  snprintf(line, sizeof line, "%s:\t%s", type, value);
  ui::Hwnd list = Item(dialog, ids::kEditList);
  DropPlaceholder(list);
  PutLine(list, 0, line, redirect ? kRedirectLineData : kSecurityFileLineData);
  UpdateEntryControls(dialog);
  ++EditDialog().lineCount;
  SetEditCaption(dialog);
}

// Modify of the "Redirect-to" or "Security-File" line: it is replaced at
// the top.
void ReplaceSpecialLine(ui::Hwnd dialog, int line, const char* type) {
  bool redirect = strcmp(type, kAclRedirectTo) == 0;
  if (!Ask(dialog, redirect ? "Are you sure you want to change the URL redirection?"
                            : "Are you sure you want to change the Security File?"))
    return;
  char value[kSecurityFileLimit + 1];
  if (!ReadSpecialValue(dialog, redirect, "Please enter a Security File", value)) return;
  char text[kAclLineSize];
  snprintf(text, sizeof text, "%s:\t%s", type, value);
  ui::Hwnd list = Item(dialog, ids::kEditList);
  ui::DeleteItem(list, line);
  PutLine(list, 0, text, redirect ? kRedirectLineData : kSecurityFileLineData);
  UpdateEntryControls(dialog);
}

void ModifyEntry(ui::Hwnd dialog, int line, AclEditEntry* slot) {
  EditState& state = EditDialog();
  char type[kTypeLimit + 1];
  CurrentType(dialog, type, sizeof type);
  if (!Ask(dialog, "Are you sure you want to modify this Access Control entry for %s on %s of %s?", slot->user,
           slot->host, slot->realm))
    return;
  EntryFields f;
  if (!ReadEntryFields(dialog, &f)) return;
  if (strcmp(f.name, "*") != 0 && strcmp(f.name, "+") != 0) {
    bool group = IsGroupType(type);
    WaitCursor wait;
    if (!RealmAccountExists(f.realm, group ? RealmAccountKind::kGroup : RealmAccountKind::kUser, f.name) &&
        !Ask(dialog, "%s %s does not exist; add anyway?", group ? "Group" : "User", f.name))
      return;
  }
  // The slot being modified counts too: an unchanged entry is a duplicate.
  for (int i = 0; i < state.table.count; ++i) {
    const AclEditEntry& other = state.table.slots[i];
    if (other.host[0] != '\0' && SameEntry(other, f)) {
      ErrorBox(dialog, BoxKind::Warning, "This Access Control entry already exists");
      return;
    }
  }
  StoreEntry(slot, f);
  char text[kAclLineSize];
  FormatEntry(f, text, sizeof text);
  ui::Hwnd list = Item(dialog, ids::kEditList);
  long data = static_cast<long>(ui::GetItemData(list, line));
  ui::DeleteItem(list, line);
  PutLine(list, line, text, data);
  RememberHost(dialog, f.host);
  UpdateEntryControls(dialog);
}

}  // namespace

bool IsSecurityFilePath(const char* path) {
  if (strstr(path, kSecurityDirectory) == nullptr) return false;
  for (const char* name : kSecurityFiles) {
    if (strstr(path, name) != nullptr) return true;
  }
  return false;
}

void AddLine(ui::Hwnd dialog) {
  char type[kTypeLimit + 1];
  CurrentType(dialog, type, sizeof type);
  if (IsEntryType(type)) AddEntry(dialog);
  else AddSpecialLine(dialog, type);
}

// The selected line of the list, or -1 after `message` is shown.
int SelectedLine(ui::Hwnd dialog, const char* message) {
  int line = ui::GetCurrentSelection(Item(dialog, ids::kEditList));
  if (line < 0) {
    ErrorBox(dialog, BoxKind::Warning, "%s", message);
    ui::SetFocus(dialog);
  }
  return line;
}

void DeleteLine(ui::Hwnd dialog) {
  ui::Hwnd list = Item(dialog, ids::kEditList);
  int line = SelectedLine(dialog, "No entry is selected");
  if (line < 0) return;
  char text[kAclLineSize];
  ui::GetItemText(list, line, text, sizeof text);
  AclEditEntry* slot = nullptr;
  bool yes = false;
  if (HeaderIs(text, kAclRedirectTo)) {
    yes = Ask(dialog, "Are you sure you want to remove the URL redirection?");
  } else if (HeaderIs(text, kAclSecurityFile)) {
    yes = Ask(dialog, "Are you sure you want to remove the Security File?");
  } else if ((slot = SlotOf(list, line)) != nullptr) {
    yes = Ask(dialog, "Are you sure you want to delete this Access Control entry for %s on %s of %s?", slot->user,
              slot->host, slot->realm);
  }
  if (!yes) return;
  ui::DeleteItem(list, line);
  if (slot != nullptr) *slot = AclEditEntry{};
  --EditDialog().lineCount;
  SetEditCaption(dialog);
  UpdateEntryControls(dialog);
}

void ModifyLine(ui::Hwnd dialog) {
  ui::Hwnd list = Item(dialog, ids::kEditList);
  int line = SelectedLine(dialog, "No entry is selected");
  if (line < 0) return;
  WaitCursor wait;
  char type[kTypeLimit + 1];
  char method[kMethodLimit + 1];
  CurrentType(dialog, type, sizeof type);
  ComboText(dialog, ids::kEditMethod, method, sizeof method);
  if (type[0] == '\0') {
    ErrorBox(dialog, BoxKind::Warning, "Please select a header type");
    Focus(dialog, ids::kEditType);
    return;
  }
  if (method[0] == '\0') {
    ErrorBox(dialog, BoxKind::Warning, "Please select a method");
    Focus(dialog, ids::kEditMethod);
    return;
  }
  char text[kAclLineSize];
  ui::GetItemText(list, line, text, sizeof text);
  bool redirectLine = HeaderIs(text, kAclRedirectTo);
  bool securityLine = HeaderIs(text, kAclSecurityFile);
  if (redirectLine && strcmp(type, kAclRedirectTo) != 0) {
    ErrorBox(dialog, BoxKind::Warning, "You cannot replace a redirection ACL with a normal ACL");
    return;
  }
  if (redirectLine || strcmp(type, kAclSecurityFile) == 0) {
    // The security-file line is the one replaced, wherever the selection is.
    int target = redirectLine ? line : FindLineStarting(dialog, kAclSecurityFile);
    if (target >= 0) ReplaceSpecialLine(dialog, target, type);
    return;
  }
  // The security-file line has no slot: an entry may not take its place.
  if (securityLine) {
    ErrorBox(dialog, BoxKind::Warning, "You cannot replace a Security File with a normal ACL");
    return;
  }
  if (AclEditEntry* slot = SlotOf(list, line)) ModifyEntry(dialog, line, slot);
}

void MoveLine(ui::Hwnd dialog, int by) {
  ui::Hwnd list = Item(dialog, ids::kEditList);
  int line = SelectedLine(dialog, by < 0 ? "No Access Control entry is selected" : "No entry is selected");
  if (line < 0) return;
  int target = line + by;
  if (target < 0 || target >= ui::GetItemCount(list)) return;
  char text[kAclLineSize];
  if (ui::GetItemText(list, line, text, sizeof text) < 0) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot get selected Access Control entry");
    return;
  }
  long data = static_cast<long>(ui::GetItemData(list, line));
  if (ui::DeleteItem(list, line) < 0) {
    ErrorBox(dialog, BoxKind::Warning, "Cannot delete selected Access Control entry");
    return;
  }
  PutLine(list, target, text, data);
  UpdateEntryControls(dialog);
}

void BrowseSecurityFile(ui::Hwnd dialog) {
  char filter[128] = {};
  int length = ui::LoadString(Module().module, kSecurityFilterString, filter, sizeof filter - 1);
  if (length > 0) {
    char separator = filter[length - 1];
    for (int i = 0; i < length; ++i) {
      if (filter[i] == separator) filter[i] = '\0';
    }
  }
  char directory[kPathLimit + 1] = "C:";
  char windows[kPathLimit + 1];
  uint32_t got = platform::GetWindowsDirectory(windows, sizeof windows);
  if (got >= 2 && got < sizeof windows) {
    directory[0] = windows[0];
    directory[1] = windows[1];
  }
  AppendBounded(directory, kSecurityDirectory, sizeof directory);

  char file[kSecurityFileLimit + 1] = {};
  ui::OpenFileName request;
  request.owner = dialog;
  request.filter = filter;
  request.filterIndex = 1;
  request.file = file;
  request.fileSize = sizeof file;
  request.initialDirectory = directory;
  request.title = "Security Access Control List Files";
  request.defaultExtension = "SAC";
  request.flags = ui::kOfnFileMustExist | ui::kOfnPathMustExist | ui::kOfnHideReadOnly;
  if (ui::GetOpenFileName(&request)) ui::SetDlgItemText(dialog, ids::kEditSecurityFile, file);
}

namespace {

SaveAclFunction g_save = SaveAcl;

// Saves every object, as File Manager orders them; the first non-zero
// result stops.
int SaveObjects(ui::Hwnd dialog, SaveOptions options) {
  if (EditDialog().single) {
    options.kindKnown = true;
    if (!options.subdirectories && !options.existingFiles) {
      options.prompt = false;
      options.placement = PlacementMode::Replace;
    }
    return g_save(dialog, options);
  }
  options.kindKnown = false;
  int result = 0;
  for (int index = 0; index < Selected().count && result == 0; ++index) {
    SelectedItemPath(index, Selected().path, sizeof Selected().path);
    result = g_save(dialog, options);
  }
  return result;
}

}  // namespace

void SetEditSaveForTesting(SaveAclFunction save) { g_save = save != nullptr ? save : SaveAcl; }

void SaveAndClose(ui::Hwnd dialog) {
  EditState& state = EditDialog();
  SaveOptions options;
  options.prompt = ui::IsDlgButtonChecked(dialog, ids::kEditPrompt) == ui::kChecked;
  options.placement = PlacementMode::Prepend;
  if (ui::IsDlgButtonChecked(dialog, ids::kEditAppend) == ui::kChecked) options.placement = PlacementMode::Append;
  if (ui::IsDlgButtonChecked(dialog, ids::kEditReplace) == ui::kChecked) options.placement = PlacementMode::Replace;
  options.subdirectories = ui::IsDlgButtonChecked(dialog, ids::kEditApplySubdirectories) == ui::kChecked;
  options.existingFiles = ui::IsDlgButtonChecked(dialog, ids::kEditApplyFiles) == ui::kChecked;
  if (state.single && Selected().is_directory && Module().aclKind[kAclVirtualPath] && !Module().aclKind[kAclGlobal]) {
    options.subdirectories = false;
    options.existingFiles = false;
  }
  options.browseOption = ui::IsDlgButtonChecked(dialog, ids::kEditBrowsing);

  // What a failed save must leave as it was: the placeholder line, the
  // selection of the list, the kinds chosen for the object.
  ui::Hwnd list = Item(dialog, ids::kEditList);
  char placeholder[kAclLineSize] = {};
  if (state.lineCount == 0 && ui::GetItemCount(list) > 0) ui::GetItemText(list, 0, placeholder, sizeof placeholder);
  int selection = ui::GetCurrentSelection(list);
  bool kinds[kAclKindCount];
  memcpy(kinds, Module().aclKind, sizeof kinds);

  SaveSelection();
  DropPlaceholder(list);
  int result = SaveObjects(dialog, options);
  bool flush = ui::IsDlgButtonChecked(dialog, ids::kEditFlush) == ui::kChecked;
  Module().flushChoice = flush;
  if (flush) SendServiceControl(dialog, kFlushAclCacheControl, kServiceRunning);
  RestoreSelection();

  if (result != -1) {
    CloseEditDialog(dialog, 1);
    return;
  }
  if (placeholder[0] != '\0' && ui::GetItemCount(list) == 0) ui::InsertItem(list, 0, placeholder);
  ui::SetCurrentSelection(list, selection);
  memcpy(Module().aclKind, kinds, sizeof kinds);
}

}  // namespace editor
