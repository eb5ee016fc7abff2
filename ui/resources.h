// Resources as declarative data, registered per module and looked up by name.
//
// A deliverable declares its dialogs, menus, strings, cursors, bitmaps and
// icons as constant tables in its own sources and registers them under its
// module name ("aclfm.dll") once, before the first dialog opens. The
// registry keeps its own copy, so the tables may live in a module that is
// unloaded later.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "ui/types.h"

namespace ui {

// A resource is named by text ("EDITSECURITY") or by number (106). Text
// compares without regard to case; the text "#106" names the number 106.
struct ResourceName {
  constexpr ResourceName(const char* t) : text(t) {}
  constexpr ResourceName(int n) : number(n) {}
  const char* text = nullptr;
  int number = 0;
};

enum class ControlKind {
  PushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Static,  // static text; its text may change at run time
  Edit,
  ListBox,
  ComboBox,
  Icon,  // shows the icon resource named by the control's text ("#118")
};

// Control style flags; combine with |. `using namespace ui::style;` keeps
// resource tables short.
namespace style {
inline constexpr uint32_t kDisabled = 1u << 0;
inline constexpr uint32_t kHidden = 1u << 1;
inline constexpr uint32_t kTabStop = 1u << 2;
inline constexpr uint32_t kGroup = 1u << 3;        // starts a group (radio groups, tab order)
inline constexpr uint32_t kDefault = 1u << 4;      // push button: the default button
// check box/radio: the control changes its own check state on a click
inline constexpr uint32_t kAuto = 1u << 5;
inline constexpr uint32_t kThreeState = 1u << 6;   // check box: has the third (indeterminate) state
// list box: sends selection-change and double-click notifications
inline constexpr uint32_t kNotify = 1u << 7;
// list/combo: AddItem inserts in case-insensitive order
inline constexpr uint32_t kSorted = 1u << 8;
inline constexpr uint32_t kMultipleSel = 1u << 9;  // list box: each click toggles one item
// list box: several items selectable (shift/ctrl)
inline constexpr uint32_t kExtendedSel = 1u << 10;
inline constexpr uint32_t kUseTabStops = 1u << 11; // list box: expands tabs at its tab stops
inline constexpr uint32_t kDropDownList = 1u << 12;// combo: pure selection list, no typing
// combo: editable drop-down (the default for a combo)
inline constexpr uint32_t kDropDown = 1u << 13;
inline constexpr uint32_t kReadOnly = 1u << 14;    // edit: the user cannot type
inline constexpr uint32_t kHScroll = 1u << 15;
inline constexpr uint32_t kVScroll = 1u << 16;
inline constexpr uint32_t kPassword = 1u << 17;    // edit: shows its text masked
}  // namespace style

// One control of a dialog template. textLimit (edit, editable combo) bounds
// what the user can type; 0 means no limit beyond the default 32767.
struct ControlTemplate {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  const char* text = "";
  Rect rect;
  uint32_t style = 0;
  int textLimit = 0;
};

// A dialog template: size in dialog units (rect.width by rect.height; x and
// y place it relative to its owner), title, and its controls in tab order.
struct DialogTemplate {
  ResourceName name;
  const char* title = "";
  Rect rect;
  std::span<const ControlTemplate> controls = {};
  const char* font = "MS Sans Serif";
  int fontSize = 8;
};

// Menus: a menu resource is a bar of popups; each popup lists its items.
namespace menu_flags {
inline constexpr uint32_t kEnabled = 0x0;
inline constexpr uint32_t kGrayed = 0x1;
inline constexpr uint32_t kDisabled = 0x2;
inline constexpr uint32_t kChecked = 0x8;
inline constexpr uint32_t kPopup = 0x10;
inline constexpr uint32_t kByCommand = 0x0;
inline constexpr uint32_t kByPosition = 0x400;
inline constexpr uint32_t kSeparator = 0x800;
}  // namespace menu_flags

struct MenuItemTemplate {
  uint32_t id = 0;  // the command number sent with the command message
  const char* text = "";
  uint32_t flags = 0;  // menu_flags::kGrayed, kChecked, kSeparator, ...
};

struct PopupTemplate {
  const char* text = "";
  std::span<const MenuItemTemplate> items = {};
};

struct MenuTemplate {
  ResourceName name;
  std::span<const PopupTemplate> popups = {};
};

struct StringTemplate {
  int id = 0;
  const char* text = "";
};

// A bitmap or icon: rows from the top, each row (width * bitsPerPixel + 7) / 8
// bytes, pixels packed high bits first (4 bits: two pixels a byte, indexes
// into the 16-colour standard palette; 1 bit: 0 black, 1 white).
struct BitmapTemplate {
  ResourceName name;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 1;
  std::span<const uint8_t> pixels = {};
};

// A cursor: monochrome masks in the bitmap row layout (1 bit per pixel), as
// the original's: the AND mask keeps the screen, the XOR mask inverts it.
struct CursorTemplate {
  ResourceName name;
  int width = 32;
  int height = 32;
  int hotX = 0;
  int hotY = 0;
  std::span<const uint8_t> andMask = {};
  std::span<const uint8_t> xorMask = {};
};

struct ResourceTable {
  std::span<const DialogTemplate> dialogs = {};
  std::span<const MenuTemplate> menus = {};
  std::span<const StringTemplate> strings = {};
  std::span<const CursorTemplate> cursors = {};
  std::span<const BitmapTemplate> bitmaps = {};
  std::span<const BitmapTemplate> icons = {};
};

// Registers (a copy of) the table under the module name, which compares
// without regard to case. Registering a name again replaces its table and
// keeps its handle. Returns the module's handle; never Module::None.
Module RegisterResources(const char* moduleName, const ResourceTable& table);

// Drops a module's resources; its handle stays known and finds nothing.
void UnregisterResources(Module module);

// The handle registered for the name, or Module::None (LastError 126).
Module FindResourceModule(const char* moduleName);

// The module's name as registered, or "" for an unknown handle.
const char* ResourceModuleName(Module module);

// Look-ups. Each returns the registry's copy, valid until the module is
// registered again or unregistered, or nullptr with LastError 1814 (resource
// name not found; also for an unknown module).
const DialogTemplate* FindDialogTemplate(Module module, ResourceName name);
const MenuTemplate* FindMenuTemplate(Module module, ResourceName name);
const CursorTemplate* FindCursorTemplate(Module module, ResourceName name);
const BitmapTemplate* FindBitmap(Module module, ResourceName name);
const BitmapTemplate* FindIcon(Module module, ResourceName name);

// Copies string `id` into buffer (at most size - 1 characters, always
// terminated when size > 0). Returns the number of characters copied; 0 with
// LastError 1814 when the string does not exist.
int LoadString(Module module, int id, char* buffer, int size);

// Whether two resource names name the same resource.
bool SameResourceName(ResourceName a, ResourceName b);

}  // namespace ui
