// The template of EDITSECURITY, 358 by 246 dialog units: the line list with
// its buttons on top, the entry fields in "Access Control Parameters" below
// it, the save options to their right. Laid out on whole cells of the
// terminal (4 units a column, 8 a row) so that nothing overlaps there; the
// fields that share the method list's place are hidden at first. The
// template order is the Tab order.
#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

// Combo heights include the dropped list.
const ui::ControlTemplate kEditSecurityControls[kEditSecurityControlCount] = {
    {ids::kEditLabel, ControlKind::Static, "Current Virtual Path Access Control:", {4, 0, 240, 8}},
    {ids::kEditList, ControlKind::ListBox, "", {4, 8, 292, 96},
     kNotify | kUseTabStops | kHScroll | kVScroll | kTabStop | kGroup},
    {ids::kEditUp, ControlKind::PushButton, "&Up", {300, 8, 56, 14}, kTabStop | kGroup},
    {ids::kEditDown, ControlKind::PushButton, "Do&wn", {300, 24, 56, 14}, kTabStop | kGroup},
    {ui::kIdOk, ControlKind::PushButton, "&OK", {300, 48, 56, 14}, kDefault | kTabStop | kGroup},
    {ui::kIdCancel, ControlKind::PushButton, "&Cancel", {300, 64, 56, 14}, kTabStop | kGroup},
    {ids::kEditContextHelp, ControlKind::PushButton, "Context &Help", {300, 80, 56, 14}, kTabStop | kGroup},
    {ids::kEditFlush, ControlKind::CheckBox, "&Flush Cache", {300, 96, 58, 10}, kAuto | kTabStop | kGroup},

    {0, ControlKind::GroupBox, "Access Control Parameters", {4, 112, 224, 112}},
    {0, ControlKind::Static, "Type of Access:", {8, 120, 76, 8}},
    {ids::kEditType, ControlKind::ComboBox, "", {88, 120, 72, 60}, kDropDownList | kVScroll | kTabStop | kGroup},
    {ids::kEditMethodLabel, ControlKind::Static, "Access Method:", {8, 136, 76, 8}},
    {ids::kEditMethod, ControlKind::ComboBox, "", {88, 136, 44, 48}, kDropDownList | kVScroll | kTabStop | kGroup},
    {ids::kEditRedirectLabel, ControlKind::Static, "Redirect to URL:", {8, 136, 76, 8}, kHidden},
    {ids::kEditRedirect, ControlKind::Edit, "", {88, 136, 132, 12}, kHidden | kTabStop | kGroup, 255},
    {ids::kEditSecurityFileLabel, ControlKind::Static, "Security File:", {8, 136, 76, 8}, kHidden},
    {ids::kEditSecurityFile, ControlKind::Edit, "", {88, 136, 80, 12}, kHidden | kTabStop | kGroup, 259},
    {ids::kEditBrowse, ControlKind::PushButton, "B&rowse...", {172, 136, 48, 14}, kHidden | kTabStop | kGroup},
    {ids::kEditRealmLabel, ControlKind::Static, "Realm Name:", {8, 152, 76, 8}},
    {ids::kEditRealm, ControlKind::ComboBox, "", {88, 152, 132, 56}, kDropDownList | kVScroll | kTabStop | kGroup},
    {ids::kEditNameLabel, ControlKind::Static, "User  Name:", {8, 168, 76, 8}},
    {ids::kEditName, ControlKind::ComboBox, "", {88, 168, 132, 40}, kDropDownList | kVScroll | kTabStop | kGroup},
    {ids::kEditHostLabel, ControlKind::Static, "Remote IP Address:", {8, 184, 76, 8}},
    {ids::kEditHost, ControlKind::ComboBox, "", {88, 184, 132, 32}, kDropDown | kVScroll | kTabStop | kGroup, 256},
    {ids::kEditAdd, ControlKind::PushButton, "&Add", {24, 200, 48, 14}, kDisabled | kTabStop | kGroup},
    {ids::kEditDelete, ControlKind::PushButton, "&Delete", {80, 200, 48, 14}, kDisabled | kTabStop | kGroup},
    {ids::kEditModify, ControlKind::PushButton, "&Modify", {136, 200, 48, 14}, kDisabled | kTabStop | kGroup},

    {ids::kEditBrowsing, ControlKind::CheckBox, "Enable &Browsing", {236, 112, 112, 10},
     kAuto | kThreeState | kTabStop | kGroup},
    {ids::kEditApplySubdirectories, ControlKind::CheckBox, "Apply to &Subdirectories", {236, 120, 112, 10},
     kDisabled | kAuto | kTabStop | kGroup},
    {ids::kEditApplyFiles, ControlKind::CheckBox, "Apply to E&xisting Files", {236, 128, 112, 10},
     kDisabled | kAuto | kTabStop | kGroup},
    {ids::kEditMultiple, ControlKind::GroupBox, "Multiple Object Editing", {232, 144, 124, 56}},
    {ids::kEditPrepend, ControlKind::RadioButton, "Pr&epend New ACLs", {240, 152, 108, 8},
     kAuto | kTabStop | kGroup},
    {ids::kEditAppend, ControlKind::RadioButton, "Appe&nd New ACLs", {240, 160, 108, 8}, kAuto},
    {ids::kEditReplace, ControlKind::RadioButton, "Replace &Old ACLs", {240, 168, 108, 8}, kAuto},
    {ids::kEditPrompt, ControlKind::RadioButton, "&Prompt for Each File ", {240, 176, 108, 8}, kAuto},
};

}  // namespace editor
