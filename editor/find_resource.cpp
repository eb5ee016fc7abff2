// Find Objects' dialogs: the options FINDFILES, the progress FINDINFO and
// the results FINDRESULTS.
#include "editor/dialog_ids.h"
#include "editor/dialog_templates.h"
#include "editor/editor.h"
#include "ui/messages.h"

namespace editor {

using namespace ui::style;
using ui::ControlKind;

constexpr ui::ControlTemplate kFindFilesControls[kFindFilesControlCount] = {
    {0, ControlKind::GroupBox, "Directories With", {8, 6, 150, 58}},
    {ids::kFindGlobal, ControlKind::CheckBox, "&Global Access Control", {16, 18, 136, 10},
     kAuto | kGroup | kTabStop},
    {ids::kFindVirtualPath, ControlKind::CheckBox, "&Virtual Path Access Control",
     {16, 32, 136, 10}, kAuto | kTabStop},
    {ids::kFindBrowse, ControlKind::CheckBox, "&Browse Access Control", {16, 46, 136, 10},
     kAuto | kTabStop},
    {0, ControlKind::GroupBox, "Files With", {8, 68, 150, 28}},
    {ids::kFindFile, ControlKind::CheckBox, "&File Access Control", {16, 80, 136, 10},
     kAuto | kTabStop},
    {ids::kFindSubdirectories, ControlKind::CheckBox, "S&earch Subdirectories",
     {8, 102, 150, 10}, kAuto | kTabStop},
    {0, ControlKind::Static, "Start &From:", {8, 120, 44, 8}},
    {ids::kFindStartFrom, ControlKind::Edit, "", {54, 118, 170, 12}, kTabStop, kPathLimit},
    {ui::kIdOk, ControlKind::PushButton, "&OK", {172, 8, 52, 14}, kDefault | kGroup | kTabStop},
    {ui::kIdCancel, ControlKind::PushButton, "&Cancel", {172, 26, 52, 14}, kTabStop},
    {ids::kFindHelp, ControlKind::PushButton, "&Help", {172, 44, 52, 14}, kTabStop},
};

// Every control given: a missing one would be an empty static text.
static_assert(kFindFilesControls[kFindFilesControlCount - 1].id != 0);

// Laid out on whole cells of the terminal (four units a column), each label
// a column wider than its words and the texts wide enough for the longest
// search text.
constexpr ui::ControlTemplate kFindInfoControls[kFindInfoControlCount] = {
    {0, ControlKind::Static, "Search for:", {8, 8, 56, 8}},
    {ids::kSearchFor, ControlKind::Static, "", {68, 8, 256, 8}},
    {0, ControlKind::Static, "Starting From:", {8, 20, 60, 8}},
    {ids::kSearchStart, ControlKind::Static, "", {68, 20, 256, 8}},
    {0, ControlKind::Static, "Directories read:", {8, 36, 72, 8}},
    {ids::kSearchDirectories, ControlKind::Static, "0", {84, 36, 48, 8}},
    {0, ControlKind::Static, "Objects found:", {152, 36, 60, 8}},
    {ids::kSearchObjects, ControlKind::Static, "0", {216, 36, 48, 8}},
    {ui::kIdCancel, ControlKind::PushButton, "&Cancel", {140, 52, 52, 14}, kDefault | kTabStop},
};

// Every control given: a missing one would be an empty static text.
static_assert(kFindInfoControls[kFindInfoControlCount - 1].id != 0);

constexpr ui::ControlTemplate kFindResultsControls[kFindResultsControlCount] = {
    {ids::kResultsLabel, ControlKind::Static, "Search Results for ", {8, 6, 284, 8}},
    {ids::kResultsList, ControlKind::ListBox, "", {8, 18, 284, 110},
     kNotify | kUseTabStops | kHScroll | kVScroll | kTabStop},
    {ids::kResultsView, ControlKind::PushButton, "&View ACLs...", {8, 134, 60, 14},
     kDefault | kDisabled | kTabStop},
    {ids::kResultsEdit, ControlKind::PushButton, "&Edit ACLs...", {72, 134, 60, 14},
     kDisabled | kTabStop},
    {ids::kResultsTest, ControlKind::PushButton, "&Test ACLs..", {136, 134, 60, 14},
     kDisabled | kTabStop},
    {ids::kResultsRemove, ControlKind::PushButton, "&Remove ACLs", {200, 134, 60, 14},
     kDisabled | kTabStop},
    {ui::kIdOk, ControlKind::PushButton, "&Close", {8, 154, 60, 14}, kTabStop},
    {ids::kResultsHelp, ControlKind::PushButton, "&Help", {232, 154, 60, 14}, kTabStop},
};

// Every control given: a missing one would be an empty static text.
static_assert(kFindResultsControls[kFindResultsControlCount - 1].id != 0);

}  // namespace editor
