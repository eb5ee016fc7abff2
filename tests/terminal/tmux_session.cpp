// A program in a tmux session of its own, read from the screen.
#include "tests/terminal/tmux_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace termtest {

namespace {

// Runs a program with arguments (no shell) and returns its standard output.
std::string Run(const std::vector<std::string>& argv, int* status = nullptr) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipefd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  return out;
}

std::atomic<int> sessions{0};

// Reads an SGR parameter list into the cell look.
void ApplySgr(const std::string& params, Cell* look) {
  std::vector<int> codes;
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    std::string part = params.substr(start, end - start);
    codes.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    start = end + 1;
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    int c = codes[i];
    if (c == 0) {
      *look = Cell{};
    } else if (c == 4) {
      look->underline = true;
    } else if (c == 24) {
      look->underline = false;
    } else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) {
      look->fg = c;
    } else if (c == 39) {
      look->fg = -1;
    } else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) {
      look->bg = c;
    } else if (c == 49) {
      look->bg = -1;
    } else if ((c == 38 || c == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
      (c == 38 ? look->fg : look->bg) = 1000 + codes[i + 2];
      i += 2;
    } else if ((c == 38 || c == 48) && i + 4 < codes.size() && codes[i + 1] == 2) {
      (c == 38 ? look->fg : look->bg) = 2000000 + codes[i + 2] * 65536 + codes[i + 3] * 256 + codes[i + 4];
      i += 4;
    }
  }
}

}  // namespace

bool ChooseFromMenu(TmuxSession& session, const std::string& menuKey, const std::string& shownText,
                    const std::string& item, std::string* screen) {
  std::string shown;
  bool open = false;
  for (int attempt = 0; attempt < 3 && !open; ++attempt) {
    session.Keys({menuKey});
    open = session.WaitFor(shownText, &shown, 8000);
  }
  if (screen) *screen = shown;
  if (!open) return false;
  session.Keys({item});
  bool closed = session.WaitGone(shownText);
  if (screen) *screen = session.Screen();
  return closed;
}

bool HaveTmux() {
  int status = 0;
  Run({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(const std::string& command, int columns, int rows) {
  socket_ = "vantoria-test-" + std::to_string(getpid()) + "-" + std::to_string(sessions++);
  // A terminal with 256 colours, so that the look is the same everywhere.
  std::string shell = "export TERM=screen-256color LANG=C.UTF-8; " + command + "; echo \"exited with $?\"; exec sleep 600";
  int status = -1;
  Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
        std::to_string(rows), shell},
       &status);
  started_ = status == 0;
}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

std::string TmuxSession::Tmux(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {"tmux", "-u", "-L", socket_};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, status);
}

void TmuxSession::Keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) Tmux({"send-keys", "-t", "t", key});
}

void TmuxSession::KeysAtOnce(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::Click(int column, int row) {
  std::string at = std::to_string(column) + ";" + std::to_string(row);
  Tmux({"send-keys", "-t", "t", "-l", "\x1b[<0;" + at + "M"});
  // Apart, as a hand's: read together, the press can be lost.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Tmux({"send-keys", "-t", "t", "-l", "\x1b[<0;" + at + "m"});
}

std::string TmuxSession::Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}); }

std::vector<std::vector<Cell>> TmuxSession::Cells() {
  std::string raw = Tmux({"capture-pane", "-p", "-e", "-t", "t"});
  std::vector<std::vector<Cell>> screen(1);
  Cell look;
  for (size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '\n') {
      screen.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < raw.size() && raw[i + 1] == '[') {
      size_t end = i + 2;
      while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7e)) ++end;
      if (end < raw.size() && raw[end] == 'm') ApplySgr(raw.substr(i + 2, end - i - 2), &look);
      i = end + 1;
      continue;
    }
    if (c == 0x1b) {  // other escapes (character sets): skip the next byte
      i += 2;
      continue;
    }
    size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
    Cell cell = look;
    cell.text = raw.substr(i, length);
    screen.back().push_back(cell);
    i += length;
  }
  return screen;
}

bool TmuxSession::WaitFor(const std::string& text, int timeoutMs) { return WaitFor(text, nullptr, timeoutMs); }

bool TmuxSession::WaitFor(const std::string& text, std::string* shown, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string screen;
  while (std::chrono::steady_clock::now() < deadline) {
    screen = Screen();
    if (screen.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (screen.find(text) == std::string::npos) screen = Screen();
  if (shown != nullptr) *shown = screen;
  return screen.find(text) != std::string::npos;
}

bool TmuxSession::WaitGone(const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Screen().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Screen().find(text) == std::string::npos;
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool Find(const std::vector<std::vector<Cell>>& cells, const std::string& text, int* row, int* column,
          int fromRow) {
  for (size_t r = static_cast<size_t>(std::max(fromRow, 0)); r < cells.size(); ++r) {
    std::string line;
    std::vector<int> startOf;  // byte offset -> cell
    for (size_t c = 0; c < cells[r].size(); ++c) {
      for (size_t b = 0; b < cells[r][c].text.size(); ++b) startOf.push_back(static_cast<int>(c));
      line += cells[r][c].text;
    }
    size_t at = line.find(text);
    if (at != std::string::npos) {
      *row = static_cast<int>(r);
      *column = startOf[at];
      return true;
    }
  }
  return false;
}

namespace {

// The text of one screen row.
std::string RowText(const std::vector<std::vector<Cell>>& cells, int row) {
  std::string line;
  if (row < 0 || static_cast<size_t>(row) >= cells.size()) return line;
  for (const Cell& cell : cells[static_cast<size_t>(row)]) line += cell.text;
  return line;
}

}  // namespace

bool PickFromCombo(TmuxSession& session, const std::string& label, const std::string& item,
                   std::string* screen) {
  auto done = [&](bool result) {
    if (screen != nullptr) *screen = session.Screen();
    return result;
  };
  int row = 0;
  int column = 0;
  std::vector<std::vector<Cell>> cells = session.Cells();
  if (!Find(cells, label, &row, &column)) return done(false);
  // The arrow is the first one after the label on its row.
  int arrow = -1;
  const std::vector<Cell>& line = cells[static_cast<size_t>(row)];
  for (size_t c = static_cast<size_t>(column); c < line.size() && arrow < 0; ++c)
    if (line[c].text == "\u25bc") arrow = static_cast<int>(c);
  if (arrow < 0) return done(false);
  session.Click(arrow + 1, row + 1);
  int itemRow = -1;
  int itemColumn = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The list is open once its shadow shows.
  int shadowRow = -1;
  int shadowColumn = -1;
  for (bool open = false; !open && std::chrono::steady_clock::now() < deadline;) {
    cells = session.Cells();
    open = Find(cells, "\u2580", &shadowRow, &shadowColumn, row + 1) &&
           Find(cells, item, &itemRow, &itemColumn, row + 1) && itemRow < shadowRow;
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (itemRow < 0 || itemRow >= shadowRow) return done(false);
  session.Click(itemColumn + 1, itemRow + 1);
  while (std::chrono::steady_clock::now() < deadline) {
    cells = session.Cells();
    std::string text;
    for (size_t r = 0; r < cells.size(); ++r) text += RowText(cells, static_cast<int>(r)) + "\n";
    // An open list casts a shadow of half blocks; so would one left behind.
    if (RowText(cells, row).find(item) != std::string::npos && text.find("\u2580") == std::string::npos)
      return done(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done(false);
}

}  // namespace termtest
