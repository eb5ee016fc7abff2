// A program running in a terminal of its own: a tmux session on a private
// server, driven with keys and mouse events and read from the screen.
#pragma once
#include <string>
#include <vector>

namespace termtest {

// Whether tmux can be run here.
bool HaveTmux();

// One cell of the screen as tmux shows it: the character and the look.
struct Cell {
  std::string text;  // one character (UTF-8)
  int fg = -1;       // -1: the default colour
  int bg = -1;
  bool underline = false;
};

class TmuxSession {
 public:
  // Starts `command` (a shell command line, run in a terminal of the given size, with
  // this process's environment); when it ends the pane shows
  // "exited with N" and stays.
  TmuxSession(const std::string& command, int columns, int rows);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Whether tmux took the session.
  bool started() const { return started_; }

  // Keys by tmux's names ("Tab", "M-v", "Enter", "BTab", "F1", "x").
  void Keys(const std::vector<std::string>& keys);
  // The keys written in one go, as a fast typist's arrive: the program
  // reads them together.
  void KeysAtOnce(const std::vector<std::string>& keys);
  // A left click at a cell (1-based column and row), as an SGR mouse report.
  void Click(int column, int row);

  std::string Screen();  // the text, one line per row
  std::vector<std::vector<Cell>> Cells();
  // Polls the screen until it shows `text` (or no longer shows it), at most
  // `timeoutMs`; returns whether it did.
  bool WaitFor(const std::string& text, int timeoutMs = 15000);
  bool WaitGone(const std::string& text, int timeoutMs = 15000);
  // WaitFor, handing back the last screen read in *shown.
  bool WaitFor(const std::string& text, std::string* shown, int timeoutMs = 15000);

 private:
  std::string Tmux(const std::vector<std::string>& args, int* status = nullptr);
  std::string socket_;
  bool started_ = false;
};

// Opens a menu with `menuKey` ("M-v") until the screen shows `shownText`,
// then presses `item` (a mnemonic, or a key that closes the menu); true
// once `shownText` is gone again. An Alt key can arrive as Escape and the
// letter on a loaded machine, so the menu is asked for up to three times.
// *screen (may be null) gets the last screen read.
bool ChooseFromMenu(TmuxSession& session, const std::string& menuKey, const std::string& shownText,
                    const std::string& item, std::string* screen = nullptr);

// A word quoted for the shell.
std::string Quote(const std::string& word);

// The row and column (0-based) where `text` first appears on the screen,
// from row `fromRow` on; false when it does not.
bool Find(const std::vector<std::vector<Cell>>& cells, const std::string& text, int* row, int* column,
          int fromRow = 0);

// With the mouse, as an administrator would: clicks the arrow of the combo
// box on the row of `label`, waits for `item` to show in the list dropped
// below it and clicks it. True once the list has closed, leaving no trace
// (no shadow block anywhere), and the label's row shows `item`. *screen
// (may be null) gets the last screen read.
bool PickFromCombo(TmuxSession& session, const std::string& label, const std::string& item,
                   std::string* screen = nullptr);

}  // namespace termtest
