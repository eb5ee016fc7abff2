// FINAL CUT hands all the keys read in one go to the widget that had the
// focus when they were read, so after a focus change (Tab and a letter
// typed quickly) the rest would reach the widget left behind. Every widget
// that takes keys calls HandKeyToFocus first in its onKeyPress.
#pragma once
#include "ui/terminal/finalcut.h"

namespace ui::terminal {

// Whether the keyboard focus is on the widget or inside it (a combo box
// hands its focus to its edit field).
bool HasFocusWithin(const finalcut::FWidget* widget);

// False, doing nothing, when the focus is on or inside `receiver`: the key
// is its own. Otherwise the key goes to the focused widget and, while none
// uses it, as FINAL CUT itself would, on to the widgets around it up to
// (not including) the first for which `top` is true; with no `top`, to the
// focused widget alone. The event is then accepted when a widget used it or
// moved the focus, else ignored so that it goes on to the accelerators (an
// Alt+letter of a menu or button). `forwarding` is the receiver's own flag,
// so that a key handed back to it is not handed on again.
bool HandKeyToFocus(finalcut::FWidget* receiver, finalcut::FKeyEvent* event, bool* forwarding,
                    bool (*top)(const finalcut::FWidget*) = nullptr);

}  // namespace ui::terminal
