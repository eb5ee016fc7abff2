// MERGEACL, "Merge new ACLs with existing Access Control": the preview of an
// object's ACL file with the new lines placed in front, at the end or in
// place of the old ones, and the choice of Accept, Skip or Cancel.
#pragma once
#include <cstdint>

#include "ui/types.h"

namespace editor {

constexpr char kMergeAclDialog[] = "MERGEACL";
constexpr uint32_t kHelpMergeAcl = 4522;

// The procedure; lParam of DialogBoxParam is a MergeRequest* (save_acl.h).
// Ends with kMergeFront, kMergeEnd or kMergeReplace (Accept), kMergeSkip or
// kMergeCancel; with 0 at once, never shown, when the request has no new
// lines list (no edit dialog to take them from).
intptr_t MergeAclProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);

}  // namespace editor
