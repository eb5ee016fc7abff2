// The File Manager host: loads the extensions named in winfile.ini [AddOns],
// gives each its place in the menu bar, delivers their events and commands,
// and answers their queries from a selection it is given. It has no screen
// of its own; the headless program (fmhost) and the terminal file manager
// both stand on it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "ui/fmext.h"
#include "ui/types.h"

namespace fmhost {

constexpr char kProfileFile[] = "winfile.ini";
constexpr char kAddOnsSection[] = "AddOns";

// What the user has selected, as File Manager would report it.
struct Selection {
  int focus = kFmFocusDirectory;   // FM_GETFOCUS
  std::vector<std::string> items;  // full paths, in the file list's order
  std::string directory;           // the tree's current directory
};

struct MenuItem {
  int command = 0;  // the extension's own number (no delta); 0 for a separator
  std::string text;
  bool separator = false;
  bool enabled = false;
};

struct ToolbarButton {
  int command = 0;
  int helpStringId = 0;
  int style = 0;
};

struct Extension {
  std::string key;     // its [AddOns] key
  std::string file;    // its value, as written
  std::string native;  // the file loaded
  platform::ModuleHandle module = nullptr;
  FmExtensionProcFn proc = nullptr;
  uint16_t menuDelta = 0;
  std::string menuName;
  ui::Menu menu = ui::Menu::None;
  bool hasToolbar = false;
  std::vector<ToolbarButton> buttons;
  int bitmapId = 0;
  int bitmapCount = 0;
};

// Problems (an extension that cannot be loaded, ...) go to the reporter, one
// line each, without a line end.
using Reporter = std::function<void(const std::string& line)>;

class Host {
 public:
  explicit Host(Reporter report);
  ~Host();  // unloads every extension
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // File Manager's window, the target of the extensions' queries.
  ui::Hwnd window() const { return window_; }
  ui::Menu menuBar() const { return menuBar_; }

  // Loads every extension of winfile.ini [AddOns] in file order; each one
  // that cannot be loaded is reported once with its name, and the others
  // are loaded all the same. Returns how many were loaded.
  int LoadFromProfile();
  // Loads one module (a bare name, a drive path or a native path).
  bool Load(const std::string& key, const std::string& file);
  // An extension whose entry point is already in this process (tests);
  // `moduleName` is the name its resources are registered under.
  bool Attach(const std::string& key, const std::string& moduleName, FmExtensionProcFn proc);
  // Unloads every extension (event 101), last loaded first.
  void UnloadAll();

  std::vector<Extension>& extensions() { return extensions_; }
  // By [AddOns] key or module file name, without regard to case; null when
  // none matches.
  Extension* Find(const std::string& name);

  // A new selection; extensions hear of it (event 104).
  void SetSelection(const Selection& selection);
  const Selection& selection() const { return selection_; }

  // Event 102: the menu is about to open. Then its items as they stand.
  void InitMenu(Extension& extension);
  std::vector<MenuItem> MenuItems(const Extension& extension) const;
  // Event 103 to every extension.
  void Refresh();
  // Event 106: the status-bar text of a command (-1: the menu title).
  // `filled` tells whether the extension wrote a text.
  std::string HelpString(Extension& extension, int command, bool* filled = nullptr);
  // Event 107.
  void HelpForItem(Extension& extension, int command);
  // A command of the extension's menu or toolbar, by its own number (1..99).
  ui::LResult Command(Extension& extension, int command);
  // The string resource of a toolbar button's help text ("" when none).
  std::string ButtonHelp(const Extension& extension, const ToolbarButton& button) const;

  // The menu command whose text names `name` ("edit", "Edit Access
  // Control", a number). 0 when none does, -1 when several do.
  int FindCommand(const Extension& extension, const std::string& name) const;

  // Query handling of the host window (also used by tests directly).
  ui::LResult Query(uint32_t message, ui::WParam wParam, ui::LParam lParam);

 private:
  static ui::LResult WindowProc(ui::Hwnd window, uint32_t message, ui::WParam wParam,
                                ui::LParam lParam);
  bool Start(Extension extension);
  void Unload(Extension& extension);
  void Report(const Extension& extension, const std::string& what);

  Reporter report_;
  ui::Hwnd window_ = ui::Hwnd::None;
  ui::Menu menuBar_ = ui::Menu::None;
  std::vector<Extension> extensions_;
  Selection selection_;
  uint16_t nextDelta_ = 100;
};

// Menu commands of an extension lie in delta+1 .. delta+kMenuRange-1.
constexpr int kMenuRange = 100;

// A path given by the user as the host shows it: drive form for paths under
// a drive of the prefix, native otherwise; relative native paths count from
// the current directory. False with a message for an empty path or one
// longer than the 259 characters the interface carries.
bool HostPath(const std::string& given, std::string* path, std::string* error);

}  // namespace fmhost
