// The dialog resources the ui tests open.
#include "tests/ui/fixture.h"

namespace uitest {
namespace {

using namespace ui::style;
using ui::ControlKind;

constexpr ui::ControlTemplate kWorkControls[] = {
    {kLabel, ControlKind::Static, "Label:", {5, 5, 80, 8}},
    {kList, ControlKind::ListBox, "", {5, 15, 120, 60}, kNotify | kTabStop | kUseTabStops | kHScroll},
    {kMulti, ControlKind::ListBox, "", {130, 15, 120, 60}, kNotify | kExtendedSel | kTabStop},
    {kCombo, ControlKind::ComboBox, "", {5, 80, 80, 60}, kDropDownList | kTabStop},
    {kHostBox, ControlKind::ComboBox, "", {90, 80, 80, 60}, kDropDown | kTabStop},
    {kEdit, ControlKind::Edit, "", {175, 80, 80, 12}, kTabStop, 8},
    {kTriState, ControlKind::CheckBox, "Enable &Browsing", {5, 100, 80, 10}, kAuto | kThreeState | kTabStop},
    {kAutoBox, ControlKind::CheckBox, "&Flush Cache", {90, 100, 80, 10}, kAuto | kTabStop},
    {kRadioA, ControlKind::RadioButton, "Pr&epend", {5, 115, 60, 10}, kAuto | kGroup | kTabStop},
    {kRadioB, ControlKind::RadioButton, "Appe&nd", {70, 115, 60, 10}, kAuto},
    {kBoxInRange, ControlKind::CheckBox, "In range", {135, 115, 60, 10}, kAuto | kGroup},
    {kRadioOther, ControlKind::RadioButton, "Other", {200, 115, 60, 10}, kAuto | kGroup},
    {kSortedList, ControlKind::ListBox, "", {5, 130, 80, 40}, kSorted},
    {kOpen, ControlKind::PushButton, "&Open...", {90, 175, 50, 14}, kTabStop},
    {1, ControlKind::PushButton, "&OK", {150, 175, 50, 14}, kDefault | kTabStop},
    {2, ControlKind::PushButton, "&Cancel", {205, 175, 50, 14}, kTabStop},
};

constexpr ui::ControlTemplate kSmallControls[] = {
    {kLabel, ControlKind::Static, "", {5, 5, 100, 8}},
    {kList, ControlKind::ListBox, "", {5, 15, 100, 40}, kNotify},
    {kOpen, ControlKind::PushButton, "&Open...", {5, 60, 50, 14}, kTabStop},
    {1, ControlKind::PushButton, "&OK", {60, 60, 50, 14}, kDefault | kTabStop},
    {2, ControlKind::PushButton, "Cancel", {115, 60, 50, 14}, kHidden},
};

constexpr ui::DialogTemplate kDialogs[] = {
    {"WORK", "Work", {0, 0, 260, 195}, kWorkControls},
    {"OUTER", "Outer", {0, 0, 170, 80}, kSmallControls},
    {"INNER", "Inner", {0, 0, 170, 80}, kSmallControls},
    {"PROGRESS", "Searching Disk", {0, 0, 170, 80}, kSmallControls},
};

constexpr ui::MenuItemTemplate kItems[] = {
    {5, "&Test Access Control...", ui::menu_flags::kGrayed},
    {0, "", ui::menu_flags::kSeparator},
    {8, "Configure &Vantoria...", 0},
};
constexpr ui::PopupTemplate kPopups[] = {{"&Vantoria", kItems}};
constexpr ui::MenuTemplate kMenus[] = {{"TESTMENU", kPopups}};

constexpr ui::StringTemplate kStrings[] = {{9, "SACL File(*.SAC)|*.sac|All Files(*.*)|*.*|"}};

constexpr uint8_t kMask[4 * 32] = {};
constexpr ui::CursorTemplate kCursors[] = {{106, 32, 32, 0, 0, kMask, kMask}};

constexpr uint8_t kPixels[] = {0x01, 0x23, 0x45, 0x67};  // 8 pixels of one row, 4 bits each
constexpr ui::BitmapTemplate kBitmaps[] = {{111, 8, 1, 4, kPixels}};

}  // namespace

ui::Module TestModule() {
  static ui::Module module = ui::RegisterResources(
      "uitest.dll", {.dialogs = kDialogs, .menus = kMenus, .strings = kStrings, .cursors = kCursors, .bitmaps = kBitmaps});
  return module;
}

}  // namespace uitest
