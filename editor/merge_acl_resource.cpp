// The template of MERGEACL.
#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

const ui::ControlTemplate kMergeAclControls[kMergeAclControlCount] = {
    {0, ControlKind::Static, "Object name:", {8, 8, 52, 8}},
    {ids::kMergeObject, ControlKind::Static, "", {62, 8, 250, 8}},
    {0, ControlKind::Static, "ACL Type:", {8, 20, 52, 8}},
    {ids::kMergeKind, ControlKind::Static, "", {62, 20, 250, 8}},
    {0, ControlKind::Static, "Combined Access Control:", {8, 34, 120, 8}},
    {ids::kMergeList, ControlKind::ListBox, "", {8, 44, 304, 96},
     kMultipleSel | kUseTabStops | kHScroll | kVScroll | kTabStop},
    {ids::kMergeFrontButton, ControlKind::RadioButton, "Place In &Front", {8, 146, 80, 10},
     kAuto | kGroup | kTabStop},
    {ids::kMergeEndButton, ControlKind::RadioButton, "Place At &End", {92, 146, 80, 10}, kAuto},
    {ids::kMergeReplaceButton, ControlKind::RadioButton, "&Replace Existing", {176, 146, 88, 10}, kAuto},
    {ids::kMergeAccept, ControlKind::PushButton, "&Accept", {8, 162, 50, 14},
     kDefault | kGroup | kTabStop},
    {ids::kMergeSkipButton, ControlKind::PushButton, "&Skip", {66, 162, 50, 14}, kTabStop},
    {ids::kMergeCancelButton, ControlKind::PushButton, "&Cancel", {124, 162, 50, 14}, kTabStop},
    {ids::kMergeHelp, ControlKind::PushButton, "&Help", {262, 162, 50, 14}, kTabStop},
};

}  // namespace editor
