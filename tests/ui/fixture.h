// Dialog resources the ui tests open, registered under "uitest.dll".
#pragma once
#include "ui/ui.h"

namespace uitest {

// Control ids of the test dialogs.
constexpr int kList = 100;      // single-selection list, notify
constexpr int kMulti = 101;     // extended-selection list, notify
constexpr int kCombo = 102;     // drop-down list
constexpr int kHostBox = 103;   // editable drop-down
constexpr int kEdit = 104;      // edit, limit 8
constexpr int kTriState = 105;  // auto three-state box
constexpr int kAutoBox = 106;   // auto check box
constexpr int kRadioA = 107;    // radio group A (107, 108), group B (110)
constexpr int kRadioB = 108;
constexpr int kBoxInRange = 109;
constexpr int kRadioOther = 110;
constexpr int kLabel = 111;     // static text
constexpr int kOpen = 112;      // push button
constexpr int kSortedList = 113;    // sorted list

ui::Module TestModule();

}  // namespace uitest
