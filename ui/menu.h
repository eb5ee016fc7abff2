// Menus: menu bars and popups with items that are enabled, greyed, checked.
//
// A menu resource loads as a bar whose popups are its PopupTemplates; an
// extension hands one popup to its host, which inserts it into its own bar.
// Items are addressed by command (menu_flags::kByCommand, searching popups
// too) or by position (menu_flags::kByPosition). Choosing an item sends the
// window that shows the menu kWmCommand with MakeCommand(id, 0) and lParam 0.
#pragma once
#include <cstdint>
#include <string>

#include "ui/resources.h"
#include "ui/types.h"

namespace ui {

// Menu::None with LastError 1814 when the module has no such menu.
Menu LoadMenuResource(Module module, ResourceName name);
Menu CreateMenuBar();
Menu CreatePopupMenu();
// Destroys the menu and the popups inserted into it; false (LastError 1401)
// for an unknown handle.
bool DestroyMenu(Menu menu);
bool IsMenu(Menu menu);

// The popup at a position of a bar (or popup), or Menu::None.
Menu GetSubMenu(Menu menu, int position);
int GetMenuItemCount(Menu menu);  // -1 for an unknown handle
// The command of the item at a position; 0 for a separator, -1 for a popup.
int GetMenuItemID(Menu menu, int position);

// Appends an item (flags: menu_flags; kSeparator for a separator).
bool AppendMenuItem(Menu menu, uint32_t flags, uint32_t id, const char* text);
// Inserts `popup` with its title at position (-1: at the end) of `menu`.
bool InsertPopup(Menu menu, int position, Menu popup, const char* text);
// Removes an item or popup without destroying the popup.
bool RemoveMenuItem(Menu menu, uint32_t item, uint32_t byFlag);

// State changes: return the item's previous state (kEnabled/kGrayed/
// kDisabled, resp. kChecked or 0), or -1 when there is no such item.
int EnableMenuItem(Menu menu, uint32_t item,
                   uint32_t flags);  // flags: by-flag | kEnabled/kGrayed/kDisabled
int CheckMenuItem(Menu menu, uint32_t item, uint32_t flags);   // flags: by-flag | kChecked or 0
// The item's flags, or 0xFFFFFFFF when there is none.
uint32_t GetMenuState(Menu menu, uint32_t item, uint32_t byFlag);
// Copies the item's text as GetWindowText; 0 when there is none.
int GetMenuString(Menu menu, uint32_t item, char* buffer, int size, uint32_t byFlag);

// The menu bar a host window shows (Menu::None: none).
bool SetWindowMenu(Hwnd window, Menu menu);
Menu GetWindowMenu(Hwnd window);

// A menu or control text as shown: the "&" mnemonic marks removed, "&&"
// becoming "&".
std::string StripMnemonic(const std::string& text);

}  // namespace ui
