// A user's actions on a dialog, with the notifications in the original's
// order. Renderers call these when the user acts; the headless driver calls
// them for its script steps. Each returns false (and does nothing) when a
// user could not do it: the control is disabled or hidden, or the action
// does not fit its kind. Call them on the dialog's thread.
#pragma once
#include <span>

#include "ui/types.h"

namespace ui {

// A click. Push button: kButtonClicked to the dialog. Auto check box:
// toggles, auto three-state box: unchecked -> checked -> indeterminate ->
// unchecked, auto radio button: checks it and unchecks the other radio
// buttons of its group; each then notifies kButtonClicked. While a window has
// the capture, the capture window gets kWmLButtonDown instead.
bool UserClick(Hwnd control);

// Picks an item of a list or combo as a mouse click would; while a window
// has the capture, the capture window gets kWmLButtonDown instead and
// nothing is picked. List: it becomes the (only) selection, then
// kListSelChange (style::kNotify). Combo: the selection changes,
// kComboSelChange is handled while the displayed text is still the old
// one, then the text becomes the item's.
bool UserSelectItem(Hwnd control, int index);
// Multiple-selection list: exactly these items become selected, then one
// kListSelChange (style::kNotify).
bool UserSelectItems(Hwnd list, std::span<const int> indexes);
// Double-click on a list item: selects it as UserSelectItem, then
// kListDoubleClick (style::kNotify).
bool UserDoubleClickItem(Hwnd list, int index);

// Typing: replaces the text of an edit (not read-only) or an editable combo,
// cut to its text limit; then kEditChange resp. kComboEditChange.
bool UserTypeText(Hwnd control, const char* text);

// Keys a dialog handles itself: Enter clicks the default button, Escape sends
// the Cancel command (id 2); neither when that button is disabled. Help (F1)
// sends kWmHelp with the control that has the focus.
enum class DialogKey { Enter, Escape, Help };
bool UserPressKey(Hwnd dialog, DialogKey key);

// The close box: kWmClose (which a dialog that ignores it turns into Cancel).
bool UserClose(Hwnd window);

// Moves the focus as a click into the control would.
bool UserFocus(Hwnd control);

// Chooses a menu item of the window's menu: kWmCommand with the command id,
// unless the item is greyed or disabled.
bool UserMenuCommand(Hwnd window, uint32_t id);

}  // namespace ui
