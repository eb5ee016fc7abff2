// The terminal File Manager's window and its menus.
#include "hosts/winfile/file_manager.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "hosts/winfile/text_window.h"
#include "include/server_host.h"
#include "platform/announce.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "ui/fmext.h"
#include "ui/menu.h"
#include "ui/services.h"
#include "ui/terminal/focus_keys.h"

namespace winfile {

namespace fc = finalcut;

namespace {

fc::FString Text(const std::string& text) { return fc::FString{text}; }

// Options that outlive the session, kept where File Manager keeps its own.
constexpr char kProfile[] = "winfile.ini";
constexpr char kSettings[] = "Settings";
constexpr char kShowHiddenKey[] = "ShowHidden";

// How often the server's address is looked for.
constexpr int kServerCheckMs = 2000;

// The viewer (F3) shows this much of a file.
constexpr size_t kViewLimit = 256 * 1024;

void Quit() { fc::FApplication::getApplicationObject()->quit(); }

// A menu text as a short tool bar label: its first word, without marks.
std::string ShortLabel(const std::string& text) {
  std::string plain = ui::StripMnemonic(text);
  size_t space = plain.find(' ');
  if (space != std::string::npos) plain.resize(space);
  while (!plain.empty() && plain.back() == '.') plain.pop_back();
  return plain;
}

}  // namespace

// A list that hands its keys to the window first (tree and file list keys),
// and keys that arrived after a focus change to the widget that has it now.
// A click that gives it the focus is told (FINAL CUT's list takes the focus
// itself then, without a focus event).
class KeyList : public fc::FListBox {
 public:
  explicit KeyList(fc::FWidget* parent) : fc::FListBox(parent) {}
  std::function<bool(fc::FKey)> keys;
  std::function<void()> clicked;

  void onMouseDown(fc::FMouseEvent* event) override {
    fc::FListBox::onMouseDown(event);
    if (clicked) clicked();
  }

  void onKeyPress(fc::FKeyEvent* event) override {
    if (ui::terminal::HandKeyToFocus(this, event, &forwarding_)) return;
    if (keys && keys(event->key())) {
      event->accept();
      return;
    }
    fc::FListBox::onKeyPress(event);
  }

 private:
  bool forwarding_ = false;
};

// An extension's popup in the menu bar. Before it opens the extension hears
// of it (event 102) and its items take the states it gave them; each item's
// status-bar text is the extension's help string (event 106); F1 on an item
// asks the extension for its help (event 107).
class ExtensionMenu : public fc::FMenu {
 public:
  ExtensionMenu(FileManager* window, fmhost::Extension* extension, fc::FMenuBar* bar)
      : fc::FMenu(fc::FString{extension->menuName}, bar), window_(window), extension_(extension) {
    for (const fmhost::MenuItem& item : window_->host()->MenuItems(*extension_)) {
      auto* entry = new fc::FMenuItem(this);
      if (item.separator) {
        entry->setSeparator();
        continue;
      }
      entry->setText(Text(item.text));
      int command = item.command;
      entry->addCallback("clicked", [this, command] { window_->RunCommand(extension_, command); });
      entry->setEnable(item.enabled);
      items_.push_back({command, entry});
    }
    if (fc::FMenuItem* title = getItem()) title->setStatusbarMessage(Text(window_->HelpString(extension_, -1)));
  }

  void show() override {
    window_->host()->InitMenu(*extension_);
    std::vector<fmhost::MenuItem> states = window_->host()->MenuItems(*extension_);
    for (auto& [command, entry] : items_) {
      for (const fmhost::MenuItem& state : states) {
        if (!state.separator && state.command == command) {
          entry->setEnable(state.enabled);
          entry->setText(Text(state.text));
        }
      }
      entry->setStatusbarMessage(Text(window_->HelpString(extension_, command)));
    }
    fc::FMenu::show();
  }

  void onKeyPress(fc::FKeyEvent* event) override {
    if (event->key() == fc::FKey::F1) {
      event->accept();
      fc::FMenuItem* selected = getSelectedItem();
      int command = 0;
      for (auto& [c, entry] : items_)
        if (entry == selected) command = c;
      if (command == 0) return;
      hide();
      if (fc::FMenuBar* bar = getMenuBar()) {
        bar->resetMenu();
        bar->redraw();
      }
      window_->ItemHelp(extension_, command);
      return;
    }
    fc::FMenu::onKeyPress(event);
  }

 private:
  FileManager* window_;
  fmhost::Extension* extension_;
  std::vector<std::pair<int, fc::FMenuItem*>> items_;
};

FileManager::FileManager(fc::FWidget* parent, fmhost::Host* host, ui::terminal::TerminalRenderer* renderer,
                         const Options& options)
    : fc::FDialog(parent), host_(host), renderer_(renderer), options_(options) {
  setText("File Manager");
  setBorder(false);
  setResizeable(false);
  setMinimizable(false);
  setTitlebarButtonVisibility(false);
  exit_.addCallback("clicked", [] { Quit(); });
  // Alt+X as File Manager; Ctrl+Q as many programs. F10 stays the menu bar's.
  exit_.addAccelerator(fc::FKey::Ctrl_q);
  hidden_.addCallback("clicked", [this] { SetShowHidden(hidden_.isChecked()); });
  refresh_.addCallback("clicked", [this] {
    host_->Refresh();
    Reload();
  });
  pathLabel_ = new fc::FLabel(this);
  tree_ = new KeyList(this);
  files_ = new KeyList(this);
  files_->setMultiSelection();
  tree_->keys = [this](fc::FKey key) { return TreeKey(key); };
  files_->keys = [this](fc::FKey key) { return FileKey(key); };
  tree_->addCallback("row-changed", [this] {
    if (filling_ || tree_->getCount() == 0) return;
    size_t at = tree_->currentItem() - 1;
    if (at < nodes_.size() && !SamePath(nodes_[at].path, current_)) ChangeDirectory(nodes_[at].path, true);
  });
  for (KeyList* pane : {tree_, files_}) {
    pane->addCallback("focus-in", [this] { FollowFocus(); });
    pane->clicked = [this] { FollowFocus(); };
  }
  files_->addCallback("row-selected", [this] {
    if (filling_) return;
    MarksChanged();
  });
  files_->addCallback("clicked", [this] { OpenFileEntry(); });
}

FileManager::~FileManager() = default;

void FileManager::Start() {
  // The command line's --show-hidden is for this session; else the choice
  // made last time.
  if (!options_.showHidden) {
    char value[8] = "";
    platform::GetProfileString(kProfile, kSettings, kShowHiddenKey, "0", value, sizeof value);
    options_.showHidden = value[0] == '1';
  }
  if (options_.showHidden) hidden_.setChecked();
  for (fmhost::Extension& extension : host_->extensions()) {
    extensionMenus_.push_back(std::make_unique<ExtensionMenu>(this, &extension, &menubar_));
    std::vector<fmhost::MenuItem> items = host_->MenuItems(extension);
    for (const fmhost::ToolbarButton& button : extension.buttons) {
      std::string label = "#" + std::to_string(button.command);
      for (const fmhost::MenuItem& item : items)
        if (!item.separator && item.command == button.command) label = ShortLabel(item.text);
      auto* b = new fc::FButton(Text(label), this);
      b->setShadow(false);
      b->setNoUnderline();
      fmhost::Extension* owner = &extension;
      int command = button.command;
      b->addCallback("clicked", [this, owner, command] { RunCommand(owner, command); });
      b->setStatusbarMessage(Text(HelpString(owner, command)));
      tools_.push_back({owner, command, b});
    }
  }
  helpMenu_ = std::make_unique<fc::FMenu>("&Help", &menubar_);
  keysItem_ = std::make_unique<fc::FMenuItem>("&Keys...", helpMenu_.get());
  keysItem_->addCallback("clicked", [this] { ShowKeys(); });
  for (char letter : platform::DriveLetters()) {
    auto* b = new fc::FButton(Text(std::string(1, letter) + ":"), this);
    b->setShadow(false);
    b->setNoUnderline();
    b->addCallback("clicked", [this, letter] { ChangeDirectory(std::string(1, letter) + ":\\", false); });
    b->addCallback("focus-in", [this] { FollowFocus(); });
    drives_.push_back({letter, b});
  }
  std::string start = options_.directory;
  if (start.empty()) start = drives_.empty() ? "C:\\" : std::string(1, drives_.front().first) + ":\\";
  started_ = true;
  Layout();
  ChangeDirectory(start, false);
  files_->setFocus();
  FollowFocus();
  // The server's address is looked for now and then while the window runs.
  CheckServer();
  addTimer(kServerCheckMs);
}

void FileManager::onTimer(fc::FTimerEvent*) { CheckServer(); }

void FileManager::CheckServer() {
  std::string addresses;
  for (const platform::Announcement& a : platform::ListAnnouncedWindows(server_host::kAddressesAnnouncement))
    addresses += (addresses.empty() ? "" : ", ") + a.title;
  if (addresses == server_) return;
  server_ = addresses;
  ShowSummary();
}

void FileManager::Layout() {
  int width = static_cast<int>(getDesktopWidth());
  int height = static_cast<int>(getDesktopHeight());
  // The menu bar is the first row of the terminal, the status bar the last.
  setGeometry(fc::FPoint{1, 1}, fc::FSize{static_cast<size_t>(width), static_cast<size_t>(std::max(height - 2, 6))},
              false);
  int client = std::max(height - 2 - getTopPadding() - getBottomPadding(), 4);
  int x = 1;
  for (Tool& tool : tools_) {
    int w = static_cast<int>(tool.button->getText().getLength()) + 2;
    tool.button->setGeometry(fc::FPoint{x, 1}, fc::FSize{static_cast<size_t>(w), 1});
    x += w + 1;
  }
  x = 1;
  for (auto& [letter, button] : drives_) {
    button->setGeometry(fc::FPoint{x, 2}, fc::FSize{4, 1});
    x += 5;
  }
  pathLabel_->setGeometry(fc::FPoint{x + 1, 2}, fc::FSize{static_cast<size_t>(std::max(width - x - 1, 1)), 1});
  int listHeight = std::max(client - 2, 3);
  int treeWidth = std::max(18, width / 3);
  tree_->setGeometry(fc::FPoint{1, 3}, fc::FSize{static_cast<size_t>(treeWidth), static_cast<size_t>(listHeight)});
  files_->setGeometry(fc::FPoint{treeWidth + 1, 3},
                      fc::FSize{static_cast<size_t>(std::max(width - treeWidth, 10)), static_cast<size_t>(listHeight)});
}

void FileManager::adjustSize() {
  fc::FDialog::adjustSize();
  static bool inLayout = false;
  if (inLayout || !started_) return;
  inLayout = true;
  Layout();
  if (!current_.empty()) FillFiles(Marks(), Caret());
  inLayout = false;
}

void FileManager::ChangeDirectory(const std::string& directory, bool keepTreeFocus, const std::string& caret) {
  if (!platform::IsDirectory(directory.c_str())) {
    std::string text = directory + " is not a directory that can be opened.";
    ui::MessageBox(host_->window(), text.c_str(), "File Manager", ui::kMbOk | ui::kMbIconWarning);
    return;
  }
  std::string shown;
  std::string why;
  current_ = fmhost::HostPath(directory, &shown, &why) ? shown : directory;
  FillTree();
  FillFiles({}, caret);
  pathLabel_->setText(Text(current_));
  setText(Text("File Manager - " + current_));
  UpdateSelection();
  ShowSummary();
  if (keepTreeFocus) tree_->setFocus();
  redraw();
}

void FileManager::Reload() {
  std::set<std::string> marks = Marks();
  std::string caret = Caret();
  while (!platform::IsDirectory(current_.c_str()) && current_ != RootOf(current_)) current_ = ParentPath(current_);
  FillTree();
  FillFiles(marks, caret);
  UpdateSelection();
  ShowSummary();
  redraw();
}

void FileManager::FillTree() {
  filling_ = true;
  nodes_ = BuildTree(RootOf(current_), current_, expanded_, options_.showHidden);
  tree_->clear();
  size_t at = 0;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    tree_->insert(Text(TreeLine(nodes_[i])));
    if (SamePath(nodes_[i].path, current_)) at = i;
  }
  if (!nodes_.empty()) tree_->setCurrentItem(at + 1);
  tree_->redraw();
  filling_ = false;
}

void FileManager::FillFiles(const std::set<std::string>& marks, const std::string& caret) {
  filling_ = true;
  platform::Status status = ListDirectory(current_, options_.showHidden, &entries_);
  if (current_ != RootOf(current_)) entries_.insert(entries_.begin(), ParentEntry());
  files_->clear();
  int width = static_cast<int>(files_->getWidth()) - 4;
  for (const Entry& entry : entries_) {
    bool marked = !entry.parent && marks.count(entry.name) != 0;
    files_->insert(Text(FileLine(entry, width, marked)));
  }
  // Without a caret to keep, the cursor starts on the first entry below "..".
  if (caret.empty() && entries_.size() > 1 && entries_[0].parent) files_->setCurrentItem(2);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].parent && marks.count(entries_[i].name) != 0) files_->selectItem(i + 1);
    if (SamePath(entries_[i].name, caret)) files_->setCurrentItem(i + 1);
  }
  files_->redraw();
  filling_ = false;
  if (status != platform::kOk) {
    std::string text = current_ + " cannot be listed (error " + std::to_string(status) + ").";
    ui::MessageBox(host_->window(), text.c_str(), "File Manager", ui::kMbOk | ui::kMbIconWarning);
  }
}

std::set<std::string> FileManager::Marks() const {
  std::set<std::string> marks;
  for (size_t i = 0; i < entries_.size() && i < files_->getCount(); ++i)
    if (!entries_[i].parent && files_->isSelected(i + 1)) marks.insert(entries_[i].name);
  return marks;
}

std::string FileManager::Caret() const {
  if (files_->getCount() == 0) return "";
  size_t at = files_->currentItem() - 1;
  return at < entries_.size() ? entries_[at].name : "";
}

fc::FWidget* FileManager::PaneWidget() const {
  if (focus_ == kFmFocusTree) return tree_;
  if (focus_ == kFmFocusDrives) {
    for (auto& drive : drives_)
      if (SamePath(std::string(1, drive.first) + ":\\", RootOf(current_))) return drive.second;
  }
  return files_;
}

int FileManager::PaneOf(const fc::FWidget* widget) const {
  if (widget == tree_) return kFmFocusTree;
  if (widget == files_) return kFmFocusDirectory;
  for (auto& drive : drives_)
    if (widget == drive.second) return kFmFocusDrives;
  return 0;
}

void FileManager::FollowFocus() {
  int pane = PaneOf(getFocusWidget());
  if (pane == 0 || pane == focus_) return;
  focus_ = pane;
  UpdateSelection();
  ShowSummary();
}

void FileManager::UpdateSelection() {
  // The pane is where the keyboard is now, whoever moved it there; the
  // tool bar, the menus and the dialogs keep the last pane.
  if (int pane = PaneOf(getFocusWidget())) focus_ = pane;
  fmhost::Selection selection;
  selection.focus = focus_;
  selection.directory = current_;
  for (size_t i = 0; i < entries_.size() && i < files_->getCount(); ++i)
    if (!entries_[i].parent && files_->isSelected(i + 1))
      selection.items.push_back(JoinPath(current_, entries_[i].name));
  host_->SetSelection(selection);
}

void FileManager::ShowSummary() {
  int directories = 0;
  int files = 0;
  int marked = 0;
  uint64_t bytes = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].parent) continue;
    (entries_[i].directory() ? directories : files)++;
    if (i < files_->getCount() && files_->isSelected(i + 1)) {
      ++marked;
      bytes += entries_[i].size;
    }
  }
  std::string text = current_ + "  " + std::to_string(directories) + " dir(s), " + std::to_string(files) +
                     " file(s)";
  if (marked > 0) text += ", " + std::to_string(marked) + " marked (" + std::to_string(bytes) + " bytes)";
  text += server_.empty() ? "   Server not running" : "   Server: " + server_;
  fc::FString message = Text(text);
  tree_->setStatusbarMessage(message);
  files_->setStatusbarMessage(message);
  for (auto& drive : drives_) drive.second->setStatusbarMessage(message);
  fc::FWidget* focus = getFocusWidget();
  bool ours = focus == tree_ || focus == files_;
  for (auto& drive : drives_) ours = ours || focus == drive.second;
  if (ours) {
    statusbar_.setMessage(message);
    statusbar_.drawMessage();
  }
}

bool FileManager::TreeKey(fc::FKey key) {
  if (tree_->getCount() == 0) return false;
  size_t at = tree_->currentItem() - 1;
  if (at >= nodes_.size()) return false;
  const TreeNode node = nodes_[at];
  switch (key) {
    case fc::FKey::Right:
    case fc::FKey::Plus_sign:
      if (!node.hasChildren || node.expanded) return true;
      expanded_.insert(ExpandKey(node.path));
      FillTree();
      return true;
    case fc::FKey::Left:
    case fc::FKey::Minus_sign:
      if (node.expanded && node.depth > 0) {
        expanded_.erase(ExpandKey(node.path));
        for (auto it = expanded_.begin(); it != expanded_.end();)
          it = IsWithin(*it, ExpandKey(node.path)) ? expanded_.erase(it) : std::next(it);
        FillTree();
      } else if (node.depth > 0) {
        ChangeDirectory(ParentPath(node.path), true);
      }
      return true;
    case fc::FKey::Return:
    case fc::FKey::Enter:
      if (node.expanded && node.depth > 0) {
        expanded_.erase(ExpandKey(node.path));
      } else if (node.hasChildren) {
        expanded_.insert(ExpandKey(node.path));
      }
      FillTree();
      return true;
    default:
      return false;
  }
}

bool FileManager::FileKey(fc::FKey key) {
  if (key == fc::FKey::Backspace || key == fc::FKey::Erase) {
    GoUp();
    return true;
  }
  if (key == fc::FKey::F3) {
    ViewFile();
    return true;
  }
  return false;
}

// Up one level, with the cursor on the directory just left.
void FileManager::GoUp() {
  if (current_ == RootOf(current_)) return;
  std::string left = current_.substr(current_.find_last_of('\\') + 1);
  ChangeDirectory(ParentPath(current_), false, left);
}

void FileManager::OpenFileEntry() {
  if (filling_ || files_->getCount() == 0) return;
  size_t at = files_->currentItem() - 1;
  if (at >= entries_.size()) return;
  if (entries_[at].parent) {
    GoUp();
  } else if (entries_[at].directory()) {
    ChangeDirectory(JoinPath(current_, entries_[at].name), false);
  }
}

// The marks show as "*" in the list's first column as well as in colour;
// ".." is never marked.
void FileManager::MarksChanged() {
  if (!entries_.empty() && entries_[0].parent && files_->isSelected(1)) files_->unselectItem(1);
  int width = static_cast<int>(files_->getWidth()) - 4;
  for (size_t i = 0; i < entries_.size() && i < files_->getCount(); ++i)
    files_->getItem(i + 1).setText(Text(FileLine(entries_[i], width, files_->isSelected(i + 1))));
  files_->redraw();
  UpdateSelection();
  ShowSummary();
}

void FileManager::ViewFile() {
  if (files_->getCount() == 0) return;
  size_t at = files_->currentItem() - 1;
  if (at >= entries_.size() || entries_[at].directory()) return;
  std::string path = JoinPath(current_, entries_[at].name);
  std::string text;
  bool cut = false;
  if (!ReadFileForViewing(path, kViewLimit, &text, &cut)) {
    std::string message = path + " cannot be read: " + platform::ErrorText(platform::LastError());
    ui::MessageBox(host_->window(), message.c_str(), "File Manager", ui::kMbOk | ui::kMbIconWarning);
    return;
  }
  if (cut) text += "\n[only the first " + std::to_string(kViewLimit / 1024) + " KiB are shown]";
  ShowTextWindow(this, "View - " + path, text);
  files_->setFocus();
  redraw();
}

void FileManager::SetShowHidden(bool show) {
  options_.showHidden = show;
  platform::WriteProfileString(kProfile, kSettings, kShowHiddenKey, show ? "1" : "0");
  Reload();
}

void FileManager::RunCommand(fmhost::Extension* extension, int command) {
  if (locked_ || renderer_->InModal()) return;
  UpdateSelection();
  host_->Command(*extension, command);
  // A command may have made or removed (hidden) files.
  Reload();
  // A tool bar button took the focus with its click: it goes back to the
  // pane the command acted on.
  fc::FWidget* focus = getFocusWidget();
  if (PaneOf(focus) == 0) {
    fc::FWidget* pane = PaneWidget();
    pane->setFocus();
    if (focus != nullptr) focus->redraw();
    pane->redraw();
  }
}

void FileManager::ItemHelp(fmhost::Extension* extension, int command) {
  if (locked_ || renderer_->InModal()) return;
  host_->HelpForItem(*extension, command);
}

std::string FileManager::HelpString(fmhost::Extension* extension, int command) {
  return host_->HelpString(*extension, command);
}

void FileManager::ToolbarHelp() {
  fc::FWidget* focus = getFocusWidget();
  for (const Tool& tool : tools_) {
    if (tool.button == focus) {
      ItemHelp(tool.extension, tool.command);
      return;
    }
  }
  ShowKeys();
}

void FileManager::ShowKeys() {
  std::string text = TwoColumns({
      {"Tab, Shift+Tab", "tool bar, drive bar, tree and file list in turn"},
      {"Insert, Space", "mark or unmark the file under the cursor (marked: *)"},
      {"Enter", "open the directory under the cursor (.. goes up)"},
      {"Backspace", "up to the parent directory, onto the one just left"},
      {"Left, Right", "collapse or expand a directory in the tree"},
      {"F3", "view the text of the file under the cursor"},
      {"F1", "help on the highlighted command"},
      {"F5", "read the directory again"},
      {"F10, Alt+letter", "the menus"},
      {"Alt+X, Ctrl+Q", "quit"},
  });
  text +=
      "\n\nHidden and system files are shown with Options, Show Hidden/System\n"
      "Files (remembered in winfile.ini). Commands act on the marked files;\n"
      "with the tree focused and nothing marked, on the tree's directory.";
  ShowTextWindow(this, "File Manager Keys", text);
  redraw();
}

void FileManager::SetLocked(bool locked) {
  locked_ = locked;
  menubar_.setEnable(!locked);
  menubar_.redraw();
}

void FileManager::onKeyPress(fc::FKeyEvent* event) {
  if (event->key() == fc::FKey::F1) {
    event->accept();
    ToolbarHelp();
    return;
  }
  fc::FDialog::onKeyPress(event);
}

void FileManager::onClose(fc::FCloseEvent* event) {
  event->ignore();
  Quit();
}

}  // namespace winfile
