// The templates of the Remove Access Control dialog DELETEACL, its
// confirmation DELCONFIRM and the confirmation's icon.
#pragma once
#include "ui/resources.h"

namespace editor {

constexpr char kDelConfirmDialog[] = "DELCONFIRM";
constexpr int kConfirmIconResource = 118;

constexpr int kDeleteAclControlCount = 8;
extern const ui::ControlTemplate kDeleteAclControls[kDeleteAclControlCount];
constexpr int kDelConfirmControlCount = 7;
extern const ui::ControlTemplate kDelConfirmControls[kDelConfirmControlCount];
extern const ui::BitmapTemplate kConfirmIcon;

}  // namespace editor
