// The Edit Access Control dialog EDITSECURITY: the state and rules its
// sources share. The set-up and the control states are in
// edit_security.cpp, the operations on lines in edit_security_entries.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/acl.h"
#include "ui/types.h"

namespace editor {

// Field limits as the dialog reads them (characters).
constexpr int kTypeLimit = 20;
constexpr int kMethodLimit = 10;
constexpr int kRealmLimit = 32;
constexpr int kNameLimit = 64;
constexpr int kHostLimit = 256;
constexpr int kRedirectLimit = 255;
constexpr int kSecurityFileLimit = 259;

// Item data of the two lines that have no slot.
constexpr long kRedirectLineData = -1;
constexpr long kSecurityFileLineData = 0;

// The dialog state; the dialog is modal and only one is open at a time.
struct EditState {
  AclEntryTable table = {};
  int lineCount = 0;
  int currentSlot = 0;
  char previousType[kTypeLimit + 1] = {};
  bool single = false;  // one object (SelectedObject count 1)
};
EditState& EditDialog();

// Text of a combo: the selected item of a drop-down list (its window text
// is still the old one while its selection change is handled), the typed
// text of an editable one. Cut to `size`.
void ComboText(ui::Hwnd dialog, int id, char* out, int size);
// The type selected in "Type of Access".
void CurrentType(ui::Hwnd dialog, char* out, int size);
bool IsEntryType(const char* type);  // anything but "Redirect-to" and "Security-File"
bool IsGroupType(const char* type);  // contains "group"

void UpdateEntryControls(ui::Hwnd dialog);
void SetEditCaption(ui::Hwnd dialog);
// Refills the name list with the realm's users ("*" and "+" first) or, for
// a group type, its groups; nothing selected.
void FillNameList(ui::Hwnd dialog, const char* realm, const char* type);
// The index of the first line that begins with `prefix`, ignoring case; -1.
int FindLineStarting(ui::Hwnd dialog, const char* prefix);

// The line operations.
void AddLine(ui::Hwnd dialog);
void DeleteLine(ui::Hwnd dialog);
void ModifyLine(ui::Hwnd dialog);
void MoveLine(ui::Hwnd dialog, int by);
void BrowseSecurityFile(ui::Hwnd dialog);
void SaveAndClose(ui::Hwnd dialog);
// Ends the dialog: the entry table released, the context-help mode ended.
void CloseEditDialog(ui::Hwnd dialog, intptr_t result);

// The save OK calls for each object: SaveAcl (editor/save_acl.h), unless a
// test stands another in to see what OK hands it; null puts SaveAcl back.
struct SaveOptions;
using SaveAclFunction = int (*)(ui::Hwnd owner, const SaveOptions& options);
void SetEditSaveForTesting(SaveAclFunction save);

// The security-file rule: the path lies in \WIN32APP\ZEL\SSL\SECURITY and
// names one of the six security files (both case-sensitive).
bool IsSecurityFilePath(const char* path);

// The host of an entry as it is stored: a pattern with "*" or "?" as typed;
// a name that resolves as the dotted form of its first address. 0 converted
// or kept as a pattern; -1 the name does not resolve (kept as typed); a
// positive socket error when no lookup could be made.
int ConvertHostAddress(const char* host, char* out, size_t size);

}  // namespace editor
