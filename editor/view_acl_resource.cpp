// VIEWACL: the lines of one ACL file, with the buttons that step through
// the objects selected and act on the one shown.
#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

constexpr ui::ControlTemplate kViewAclControls[kViewAclControlCount] = {
    {ids::kViewLabel, ControlKind::Static, "", {8, 6, 284, 8}},
    {ids::kViewList, ControlKind::ListBox, "", {8, 18, 284, 100},
     kUseTabStops | kHScroll | kVScroll | kTabStop},
    {ids::kViewClose, ControlKind::PushButton, "&Close", {218, 124, 36, 14}, kTabStop},
    {ids::kViewHelp, ControlKind::PushButton, "&Help", {258, 124, 34, 14}, kTabStop},
    {ids::kViewEdit, ControlKind::PushButton, "&Edit ACLs...", {8, 124, 64, 14}, kDefault | kTabStop},
    {ids::kViewTest, ControlKind::PushButton, "&Test ACLs..", {78, 124, 64, 14}, kTabStop},
    {ids::kViewRemove, ControlKind::PushButton, "&Remove ACLs..", {148, 124, 64, 14},
     kDisabled | kTabStop},
    {ids::kViewPrevious, ControlKind::PushButton, "<--  &Previous Object", {8, 144, 96, 14},
     kDisabled | kTabStop},
    {ids::kViewNext, ControlKind::PushButton, "&Next Object  -->", {196, 144, 96, 14},
     kDisabled | kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", {120, 144, 40, 14}, kHidden},
};

}  // namespace editor
