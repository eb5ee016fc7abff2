// The controls of every dialog of the editor, each dialog family's in its
// own *_resource.cpp; the dialog table in resources.cpp gives each dialog
// its name, title and size. The counts are given here so that the table
// stays a constant: the module registers it while it is being loaded,
// before any other initialisation.
#pragma once
#include <cstddef>

#include "ui/resources.h"

namespace editor {

// choose_acl_type_resource.cpp
constexpr size_t kChooseAclTypeControlCount = 8;
constexpr size_t kDeleteAclTypeControlCount = 8;
extern const ui::ControlTemplate kChooseAclTypeControls[kChooseAclTypeControlCount];
extern const ui::ControlTemplate kDeleteAclTypeControls[kDeleteAclTypeControlCount];

// delete_acl_resource.cpp, with the confirmation's icon
constexpr size_t kDeleteAclControlCount = 8;
constexpr size_t kDelConfirmControlCount = 7;
extern const ui::ControlTemplate kDeleteAclControls[kDeleteAclControlCount];
extern const ui::ControlTemplate kDelConfirmControls[kDelConfirmControlCount];
constexpr int kConfirmIconResource = 118;
extern const ui::BitmapTemplate kConfirmIcon;

// edit_security_resource.cpp
constexpr size_t kEditSecurityControlCount = 35;
extern const ui::ControlTemplate kEditSecurityControls[kEditSecurityControlCount];

// find_resource.cpp
constexpr size_t kFindFilesControlCount = 12;
constexpr size_t kFindInfoControlCount = 9;
constexpr size_t kFindResultsControlCount = 8;
extern const ui::ControlTemplate kFindFilesControls[kFindFilesControlCount];
extern const ui::ControlTemplate kFindInfoControls[kFindInfoControlCount];
extern const ui::ControlTemplate kFindResultsControls[kFindResultsControlCount];

// merge_acl_resource.cpp
constexpr size_t kMergeAclControlCount = 13;
extern const ui::ControlTemplate kMergeAclControls[kMergeAclControlCount];

// test_acl_resource.cpp
constexpr size_t kTestAclControlCount = 17;
extern const ui::ControlTemplate kTestAclControls[kTestAclControlCount];

// view_acl_resource.cpp
constexpr size_t kViewAclControlCount = 10;
extern const ui::ControlTemplate kViewAclControls[kViewAclControlCount];

}  // namespace editor
