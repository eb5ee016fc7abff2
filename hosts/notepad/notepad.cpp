// NOTEPAD: shows a text file read-only in the terminal, as the installer's
// "NOTEPAD %sREADME.TXT" expects. The installer starts it detached while it
// holds the terminal itself; then, inside tmux, it opens itself in a new
// tmux window, and elsewhere it says why nothing can be shown.
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/textview/text_window.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/cli/cli.h"

namespace {

constexpr size_t kFileLimit = 4 * 1024 * 1024;

constexpr char kUsage[] =
    "Usage: NOTEPAD FILE\n"
    "Shows the text FILE (C:\\path in the installation, or a native path)\n"
    "read-only in the terminal; Esc or q closes it. Started without a terminal\n"
    "inside tmux (as the installer starts it), it opens itself in a new tmux\n"
    "window.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 shown, 1 the file cannot be read, 2 bad arguments,\n"
    "3 no terminal to show it in.\n";

const cli::Program kProgram = {"NOTEPAD", kUsage, 2};

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  std::string typed;
  int files = 0;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.Is(hostwindow::kInWindowOption)) continue;
    if (args.IsOption()) return cli::UnknownOption(kProgram, args.arg());
    typed = args.arg();
    ++files;
  }
  if (files != 1) return cli::UsageError(kProgram, "give one file to show");
  std::string file;
  if (!cli::TypedPath(kProgram, typed.c_str(), &file)) return 1;
  std::string text;
  uint64_t size = 0;
  if (!platform::GetFileSize(file.c_str(), &size) || !platform::ReadWholeFile(file.c_str(), &text)) {
    fprintf(stderr, "NOTEPAD: %s: %s\n", file.c_str(),
            platform::ErrorText(platform::LastError()).c_str());
    return 1;
  }
  if (size > kFileLimit || text.size() > kFileLimit) {
    fprintf(stderr, "NOTEPAD: %s: larger than %zu bytes\n", file.c_str(), kFileLimit);
    return 1;
  }
  std::string title = file.substr(file.find_last_of("\\/") + 1) + " - Notepad";
  if (!hostwindow::HaveTerminal()) return hostwindow::ReopenInTmux("NOTEPAD", argc, argv, title);
  return hostwindow::ShowText(argv[0], title, text);
}
