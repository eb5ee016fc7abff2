// The editor's reader bound to a dialog's list box: lines go into the list,
// warnings into the editor's warning boxes.
#pragma once
#include <cstdint>

#include "aclcore/acl_list.h"
#include "ui/types.h"

// Title of every message box of the Access Control Editor.
constexpr char kEditorTitle[] = "Vantoria Access Control Editor";

// Reads the ACL file at `path` into the list box `list` of a dialog owned by
// `owner`, as ReadAclIntoSink: "Redirect-to" and "Security-File" lines are
// inserted at the top (item data -1 and 0), entry lines appended (item data
// the slot index with a table, else 0). Every warning is a message box with
// the editor's title, the warning icon and OK; reading goes on after it.
// Returns the number of lines added; `error` as ReadAclIntoSink.
int LoadAclIntoList(ui::Hwnd owner, ui::Hwnd list, const char* path, AclEntryTable* table,
                    uint32_t* error);
