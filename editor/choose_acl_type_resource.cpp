// CHOOSEACLTYPE, which picks the one kind of a directory's ACL to work on,
// and DELETEACLTYPE, which picks the kinds to remove.
#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

constexpr ui::ControlTemplate kChooseAclTypeControls[kChooseAclTypeControlCount] = {
    {ids::kChooseText, ControlKind::Static, "This is some text", {8, 6, 204, 40}},
    {0, ControlKind::GroupBox, "Directory Access Control Types", {8, 50, 150, 58}},
    {ids::kChooseGlobal, ControlKind::RadioButton, "&Global Access Control", {16, 62, 136, 10},
     kDisabled | kAuto | kGroup | kTabStop},
    {ids::kChooseVirtualPath, ControlKind::RadioButton, "&Virtual Path Access Control",
     {16, 76, 136, 10}, kDisabled | kAuto},
    {ids::kChooseBrowse, ControlKind::RadioButton, "&Browse Access Control", {16, 90, 136, 10},
     kDisabled | kAuto},
    {ui::kIdOk, ControlKind::PushButton, "OK", {166, 54, 48, 14}, kDefault | kGroup | kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", {166, 72, 48, 14}, kTabStop},
    {ids::kChooseHelp, ControlKind::PushButton, "&Help", {166, 90, 48, 14}, kTabStop},
};

constexpr ui::ControlTemplate kDeleteAclTypeControls[kDeleteAclTypeControlCount] = {
    {ids::kRemoveText, ControlKind::Static, "This is some text", {8, 6, 204, 40}},
    {0, ControlKind::GroupBox, "Directory Access Control Type", {8, 50, 150, 58}},
    {ids::kRemoveGlobal, ControlKind::CheckBox, "&Global Access Control", {16, 62, 136, 10},
     kDisabled | kAuto | kGroup | kTabStop},
    {ids::kRemoveVirtualPath, ControlKind::CheckBox, "&Virtual Path Access Control",
     {16, 76, 136, 10}, kDisabled | kAuto | kTabStop},
    {ids::kRemoveBrowse, ControlKind::CheckBox, "&Browse Access Control", {16, 90, 136, 10},
     kDisabled | kAuto | kTabStop},
    {ui::kIdOk, ControlKind::PushButton, "OK", {166, 54, 48, 14}, kDefault | kGroup | kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", {166, 72, 48, 14}, kTabStop},
    {ids::kRemoveHelp, ControlKind::PushButton, "&Help", {166, 90, 48, 14}, kTabStop},
};

}  // namespace editor
