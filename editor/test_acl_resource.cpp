// TESTACL: who asks, how and from where, above the result lines. Wide
// enough that a result line for a short path shows whole.
#include "aclcore/access_probe.h"
#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

const ui::ControlTemplate kTestAclControls[kTestAclControlCount] = {
    {0, ControlKind::Static, "Realm Name:", {8, 8, 56, 8}},
    {ids::kTestRealm, ControlKind::ComboBox, "", {66, 6, 112, 80},
     kDropDownList | kSorted | kVScroll | kTabStop},
    {0, ControlKind::Static, "User Name:", {8, 24, 56, 8}},
    {ids::kTestUser, ControlKind::ComboBox, "", {66, 22, 112, 80}, kDropDownList | kVScroll | kTabStop},
    {0, ControlKind::Static, "Access Method:", {190, 8, 60, 8}},
    {ids::kTestMethod, ControlKind::ComboBox, "", {252, 6, 60, 60}, kDropDownList | kTabStop},
    {0, ControlKind::Static, "From Host:", {190, 24, 60, 8}},
    {ids::kTestHost, ControlKind::ComboBox, "", {252, 22, 140, 80}, kDropDown | kSorted | kVScroll | kTabStop,
     static_cast<int>(kProbeHostSize - 1)},
    {ids::kTestUseVirtualPath, ControlKind::CheckBox, "&Use Virtual Path if applicable", {8, 40, 160, 10},
     kAuto | kTabStop},
    {0, ControlKind::Static, "Test Results:", {8, 54, 80, 8}},
    {ids::kTestResults, ControlKind::ListBox, "", {8, 64, 384, 96},
     kExtendedSel | kNotify | kUseTabStops | kHScroll | kVScroll | kTabStop},
    {ids::kTestRun, ControlKind::PushButton, "&Test Access", {8, 166, 60, 14}, kDefault | kTabStop},
    {ids::kTestEdit, ControlKind::PushButton, "&Edit Access...", {74, 166, 66, 14}, kTabStop},
    {ids::kTestClear, ControlKind::PushButton, "Clear &Results", {146, 166, 66, 14}, kTabStop},
    {ids::kTestHelp, ControlKind::PushButton, "&Help", {218, 166, 48, 14}, kTabStop},
    {ui::kIdOk, ControlKind::PushButton, "&Close", {272, 166, 48, 14}, kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "Cancel", {326, 166, 48, 14}, kHidden},
};

}  // namespace editor
