// winfile: the File Manager in the terminal. It loads the extensions named
// in winfile.ini [AddOns] and serves them as File Manager does; with
// --one-shot it runs one extension command on a selection given on the
// command line, with the extension's dialogs on the terminal (for other
// file managers' user menus).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/fmhost/fm_host.h"
#include "hosts/fmhost/selection_args.h"
#include "hosts/textview/announced_window.h"
#include "hosts/winfile/file_manager.h"
#include "tools/cli/cli.h"
#include "ui/fmext.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/terminal/layout.h"
#include "ui/terminal/terminal.h"
#include "ui/window.h"

namespace {

constexpr char kUsage[] =
    "Usage: winfile [--show-hidden] [DIRECTORY]\n"
    "   or: winfile --one-shot COMMAND [--tree DIR] [--focus WHERE] [--extension NAME] [PATH...]\n"
    "\n"
    "The File Manager in the terminal. It loads the extensions named in winfile.ini\n"
    "[AddOns] (in the Windows directory of the installation named by VANTORIA_PREFIX)\n"
    "and shows the drives of the installation, a directory tree and a file list.\n"
    "\n"
    "  DIRECTORY            the directory to show first (C:\\www, or a native path)\n"
    "  --show-hidden        show hidden and system files (also in the Options menu)\n"
    "\n"
    "One command, then exit (for the user menus of other file managers):\n"
    "  --one-shot COMMAND   run one command of an extension's menu or tool bar, as a\n"
    "                       tool bar button would; COMMAND is its number or a word\n"
    "                       of its menu text (\"edit\", \"view\", \"flush\", ...)\n"
    "  PATH...              the selected files and directories\n"
    "  --tree DIR           the directory tree has the focus, DIR is its directory\n"
    "  --focus WHERE        the focus: files (default), tree or drives\n"
    "  --extension NAME     the extension, by [AddOns] key or module name\n"
    "                       (default: the first that loads)\n"
    "  --help               show this text\n"
    "  --version            show the version and exit\n"
    "\n"
    "A relative DIRECTORY or PATH is taken from the working directory; \"--\" ends\n"
    "the options.\n"
    "Exit status: 0 done, 1 no extension (or not the one asked for) loaded,\n"
    "2 bad arguments or no terminal.\n";

struct Arguments {
  bool oneShot = false;
  std::string command;
  bool showHidden = false;
  fmhost::SelectionArgs selection;
};

// No search results window here.
constexpr fmhost::FocusWord kFocusWords[] = {
    {"files", kFmFocusDirectory}, {"tree", kFmFocusTree}, {"drives", kFmFocusDrives}};

bool Parse(int argc, char** argv, Arguments* a, std::string* error) {
  auto own = [&](const std::string& arg, const fmhost::TakeValue& value, std::string*) {
    if (arg == "--one-shot") {
      a->oneShot = true;
      return value(&a->command) ? fmhost::OwnOption::Taken : fmhost::OwnOption::Refused;
    }
    if (arg == "--show-hidden") {
      a->showHidden = true;
      return fmhost::OwnOption::Taken;
    }
    return fmhost::OwnOption::Unknown;
  };
  if (!fmhost::ParseSelectionArgs(argc, argv, kFocusWords, "files, tree or drives", own,
                                  &a->selection, error)) {
    return false;
  }
  const fmhost::SelectionArgs& s = a->selection;
  if (s.help) return true;
  if (!a->oneShot && s.paths.size() > 1) {
    *error = "give one directory to start in";
    return false;
  }
  if (!a->oneShot && (!s.tree.empty() || s.focus != 0 || !s.extension.empty())) {
    *error = "--tree, --focus and --extension go with --one-shot";
    return false;
  }
  return true;
}

constexpr uint32_t kRunCommand = ui::kWmUser + 1;

struct OneShot {
  fmhost::Host* host = nullptr;
  fmhost::Extension* extension = nullptr;
  int command = 0;
};

ui::LResult StarterProc(ui::Hwnd window, uint32_t message, ui::WParam w, ui::LParam l) {
  if (message == ui::kWmCreate) {
    ui::SetWindowUserData(window, l);
    return 0;
  }
  if (message == kRunCommand) {
    auto* run = reinterpret_cast<OneShot*>(ui::GetWindowUserData(window));
    run->host->Command(*run->extension, run->command);
    finalcut::FApplication::getApplicationObject()->quit();
    return 0;
  }
  return ui::DefWindowProc(window, message, w, l);
}

bool InTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  const cli::Program program = {"winfile", kUsage, 2};
  int exitStatus;
  if (cli::StandardOptions(program, argc, argv, &exitStatus)) return exitStatus;
  if (!Parse(argc, argv, &args, &error)) return cli::UsageError(program, error);
  if (args.selection.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Everything that can be refused is checked before the terminal is taken.
  fmhost::Selection selection;
  std::string directory;
  const fmhost::SelectionArgs& given = args.selection;
  bool accepted = args.oneShot ? fmhost::BuildSelection(given, &selection, &error)
                               : given.paths.empty() ||
                                     fmhost::CheckedHostPath(given.paths[0], true, &directory, &error);
  if (!accepted) {
    std::fprintf(stderr, "winfile: %s\n", error.c_str());
    return 2;
  }
  if (!InTerminal()) {
    std::fprintf(stderr, "winfile: needs a terminal (standard input and output)\n");
    return 2;
  }

  std::vector<std::string> problems;
  int status = 0;
  // The installer waits while a File Manager, which may hold the Access
  // Control Editor loaded, runs.
  hostwindow::AnnouncedWindow announced("WFS_Frame", "File Manager");
  {
    fmhost::Host host([&problems](const std::string& line) { problems.push_back(line); });
    if (host.window() == ui::Hwnd::None) {
      std::fprintf(stderr, "winfile: the host window cannot be created\n");
      return 1;
    }
    ui::terminal::Application app(argv[0]);
    ui::terminal::TerminalRenderer renderer(&app, nullptr);
    ui::ScopedRenderer use(&renderer);
    if (args.oneShot) {
      finalcut::FDialog desk(&app);
      desk.setText("Vantoria");
      desk.setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{app.getDesktopWidth(), app.getDesktopHeight()}, false);
      renderer.SetDesk(&desk);
      finalcut::FWidget::setMainWidget(&desk);
      host.LoadFromProfile();
      OneShot run;
      run.host = &host;
      run.extension = host.extensions().empty() ? nullptr : &host.extensions().front();
      const std::string& wanted = args.selection.extension;
      if (!wanted.empty()) run.extension = host.Find(wanted);
      if (run.extension == nullptr) {
        error = wanted.empty() ? "no extension is loaded (winfile.ini [AddOns] names none that loads)"
                               : "no extension \"" + wanted + "\" is loaded";
        status = 1;
      } else {
        run.command = host.FindCommand(*run.extension, args.command);
        if (run.command <= 0) {
          error = std::string(run.command < 0 ? "more than one" : "no") + " command `" + args.command +
                  "` in the menu \"" + run.extension->menuName + "\"";
          status = 2;
        }
      }
      if (status == 0) {
        host.SetSelection(selection);
        desk.setText(finalcut::FString{ui::terminal::StripMnemonic(run.extension->menuName)});
        ui::Hwnd starter = ui::CreateHostWindow("winfile one-shot", StarterProc, reinterpret_cast<ui::LParam>(&run));
        ui::PostMessage(starter, kRunCommand, 0, 0);
        desk.show();
        app.exec();
        ui::DestroyWindow(starter);
      }
      host.UnloadAll();
    } else {
      winfile::Options options;
      options.showHidden = args.showHidden;
      options.directory = directory;
      winfile::FileManager window(&app, &host, &renderer, options);
      renderer.SetDesk(&window);
      renderer.SetModalListener([&window](bool modal) { window.SetLocked(modal); });
      finalcut::FWidget::setMainWidget(&window);
      host.LoadFromProfile();
      window.Start();
      window.show();
      app.exec();
      host.UnloadAll();
    }
  }
  for (const std::string& line : problems) std::fprintf(stderr, "winfile: %s\n", line.c_str());
  if (!error.empty()) std::fprintf(stderr, "winfile: %s\n", error.c_str());
  return status;
}
