// A read-only text shown in a terminal window of its own, for the small
// programs that only show something (the configuration applet, NOTEPAD).
#pragma once
#include <string>

namespace hostwindow {

// The option a program is started with when it reopens itself in a new
// tmux window; it is never reopened a second time.
constexpr char kInWindowOption[] = "--in-window";

// Exit statuses shared by the viewers.
constexpr int kShown = 0;
constexpr int kReopened = 0;      // handed over to a new tmux window
constexpr int kNoTerminal = 3;    // no terminal and no tmux to open one in

// Whether standard input and output are a terminal.
bool HaveTerminal();

// Without a terminal of its own (started detached, its standard streams on
// the null device) a program inside tmux opens itself again in a new tmux
// window: the same program file and arguments, `kInWindowOption` added, the
// installation (VANTORIA_PREFIX, SystemRoot) and the current directory
// carried over; started with an argument vector, no shell. Returns
// kReopened when tmux took it; otherwise it explains on standard error why
// nothing can be shown and returns kNoTerminal.
int ReopenInTmux(const char* program, int argc, char** argv, const std::string& windowName);

// Shows `text` under `title` until Escape, q or the close box; the arrow
// keys, Page Up/Down, Home and End scroll. Control characters other than
// tab and line feed show as '?', so the text cannot drive the terminal.
// The bottom line says how to leave. kShown.
int ShowText(const char* programName, const std::string& title, const std::string& text);

// The text with CR LF line ends made LF and control characters replaced.
std::string Printable(const std::string& text);

}  // namespace hostwindow
