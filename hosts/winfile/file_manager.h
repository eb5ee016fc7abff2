// The terminal File Manager's window: menu bar (File, Options, the
// extensions' menus, Help), the extensions' tool bar, the drive bar, the
// directory tree, the file list with marks, and the status bar that shows
// the help string of the highlighted command.
#pragma once
#include "ui/terminal/finalcut.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosts/fmhost/fm_host.h"
#include "hosts/winfile/listing.h"
#include "ui/terminal/terminal.h"

namespace winfile {

struct Options {
  bool showHidden = false;
  std::string directory;  // drive form; empty: the root of the first drive
};

class ExtensionMenu;
class KeyList;

class FileManager : public finalcut::FDialog {
 public:
  FileManager(finalcut::FWidget* parent, fmhost::Host* host, ui::terminal::TerminalRenderer* renderer,
              const Options& options);
  ~FileManager() override;

  // Builds the extensions' menus and tool bar, and lists the directory.
  void Start();

  // From the extension menus.
  void RunCommand(fmhost::Extension* extension, int command);
  void ItemHelp(fmhost::Extension* extension, int command);
  std::string HelpString(fmhost::Extension* extension, int command);
  fmhost::Host* host() const { return host_; }

  // While a dialog of an extension is open the window takes no commands.
  void SetLocked(bool locked);

 protected:
  void onKeyPress(finalcut::FKeyEvent* event) override;
  void onClose(finalcut::FCloseEvent* event) override;
  void onTimer(finalcut::FTimerEvent* event) override;
  void adjustSize() override;

 private:
  void Layout();
  // `caret`: the entry to put the cursor on (the directory just left).
  void ChangeDirectory(const std::string& directory, bool keepTreeFocus, const std::string& caret = "");
  void GoUp();
  void MarksChanged();
  void ViewFile();
  void SetShowHidden(bool show);
  void Reload();
  void FillTree();
  void FillFiles(const std::set<std::string>& marks, const std::string& caret);
  // The pane (FM_GETFOCUS code) a widget is, or 0; the pane's widget; the
  // focus code taken from where the keyboard is.
  int PaneOf(const finalcut::FWidget* widget) const;
  finalcut::FWidget* PaneWidget() const;
  void FollowFocus();
  void UpdateSelection();
  void ShowSummary();
  // The running server's addresses, as it announces them, into the status
  // bar's summary.
  void CheckServer();
  bool TreeKey(finalcut::FKey key);
  bool FileKey(finalcut::FKey key);
  void OpenFileEntry();
  void ToolbarHelp();
  void ShowKeys();
  std::set<std::string> Marks() const;
  std::string Caret() const;

  fmhost::Host* host_;
  ui::terminal::TerminalRenderer* renderer_;
  Options options_;
  std::string current_;
  std::set<std::string> expanded_;
  std::vector<Entry> entries_;
  std::vector<TreeNode> nodes_;
  int focus_ = 1;  // FM_GETFOCUS: 1 file list, 2 tree, 3 drive bar
  std::string server_;  // the running server's addresses, "" when none runs
  bool filling_ = false;
  bool locked_ = false;
  bool started_ = false;  // before the widgets below: FINAL CUT lays out while they are made

  finalcut::FMenuBar menubar_{this};
  finalcut::FMenu fileMenu_{"&File", &menubar_};
  finalcut::FMenuItem exit_{finalcut::FKey::Meta_x, "E&xit", &fileMenu_};
  finalcut::FMenu optionsMenu_{"&Options", &menubar_};
  finalcut::FCheckMenuItem hidden_{"Show &Hidden/System Files", &optionsMenu_};
  finalcut::FMenuItem refresh_{finalcut::FKey::F5, "&Refresh", &optionsMenu_};
  std::vector<std::unique_ptr<ExtensionMenu>> extensionMenus_;
  std::unique_ptr<finalcut::FMenu> helpMenu_;
  std::unique_ptr<finalcut::FMenuItem> keysItem_;
  finalcut::FStatusBar statusbar_{this};

  struct Tool {
    fmhost::Extension* extension;
    int command;
    finalcut::FButton* button;
  };
  std::vector<Tool> tools_;
  std::vector<std::pair<char, finalcut::FButton*>> drives_;
  finalcut::FLabel* pathLabel_ = nullptr;
  KeyList* tree_ = nullptr;
  KeyList* files_ = nullptr;
};

}  // namespace winfile
