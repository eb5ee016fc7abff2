// A dialog as text: what the administrator would read on it, for runs
// without a screen.
#pragma once
#include <string>

#include "ui/inspect.h"

namespace fmhost {

// One line per visible control, in template order, each indented by two
// blanks: labels and group boxes with their text, edit fields with their
// text, buttons with their state ("greyed", "default"), check boxes and
// radio buttons with "[x]", "[ ]" or "[-]", lists and combo boxes with their
// lines below them ("*" marks a selected line). Hidden controls and icons
// are left out.
std::string DescribeDialog(const ui::DialogInfo& dialog);

}  // namespace fmhost
