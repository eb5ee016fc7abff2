// quirn.cpl: the server's configuration applet, opened by "CONTROL
// quirn.cpl". It shows the configuration as the server would load it (the
// report vantconfig prints), read-only, in a terminal window announced as
// "CtlPanelClass"/"Vantoria Configuration" while it is open, so that the
// installer waits for it to be closed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/server_config_load.h"
#include "hosts/textview/announced_window.h"
#include "hosts/textview/text_window.h"
#include "tools/cli/cli.h"
#include "tools/configreport/report.h"

namespace {

constexpr char kTitle[] = "Vantoria Configuration";

constexpr char kUsage[] =
    "Usage: quirn.cpl [--print]\n"
    "The Vantoria configuration applet: shows the web server's configuration as\n"
    "the server would load it from the installation in VANTORIA_PREFIX (the same\n"
    "report as vantconfig), read-only, in a terminal window. Nothing is changed.\n"
    "\n"
    "Started without a terminal (as the installer's completion starts it) inside\n"
    "tmux, it opens itself in a new tmux window.\n"
    "\n"
    "  --print    write the report to standard output instead of a window\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 shown, 2 bad arguments, 3 no terminal to show it in.\n";

const cli::Program kProgram = {"quirn.cpl", kUsage, 2};

std::string Report() {
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  if (!out) return "The configuration cannot be shown: out of memory.\n";
  ReportOptions options;
  PrintReport(out, trace, options);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  bool print = false;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.Is("--print")) {
      print = true;
    } else if (args.Is(hostwindow::kInWindowOption)) {
    } else if (args.IsOption()) {
      return cli::UnknownOption(kProgram, args.arg());
    } else {
      return cli::UsageError(kProgram, "no arguments are taken but --print");
    }
  }
  if (print) {
    fputs(Report().c_str(), stdout);
    return 0;
  }
  if (!hostwindow::HaveTerminal()) return hostwindow::ReopenInTmux("quirn.cpl", argc, argv, kTitle);
  hostwindow::AnnouncedWindow announced("CtlPanelClass", kTitle);
  return hostwindow::ShowText(argv[0], kTitle, Report());
}
