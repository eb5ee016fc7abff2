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
#include "hosts/winfile/file_manager.h"
#include "include/fmext.h"
#include "platform/files.h"
#include "ui/menu.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/terminal/layout.h"
#include "ui/terminal/terminal.h"
#include "ui/window.h"

namespace {

constexpr char kUsage[] =
    "Usage: winfile [--show-hidden] [DIRECTORY]\n"
    "       winfile --one-shot COMMAND [--tree DIR] [--focus WHERE] [--extension NAME] [PATH...]\n"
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
    "\n"
    "Exit status: 0 done, 1 no extension (or not the one asked for) loaded,\n"
    "2 bad arguments or no terminal.\n";

struct Arguments {
  bool oneShot = false;
  std::string command;
  bool showHidden = false;
  std::string tree;
  int focus = 0;
  std::string extension;
  std::vector<std::string> paths;
  bool help = false;
};

bool Parse(int argc, char** argv, Arguments* a, std::string* error) {
  bool onlyPaths = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
      a->paths.push_back(arg);
    } else if (arg == "--") {
      onlyPaths = true;
    } else if (arg == "--help" || arg == "-h") {
      a->help = true;
    } else if (arg == "--one-shot") {
      a->oneShot = true;
      if (!value(&a->command)) return false;
    } else if (arg == "--show-hidden") {
      a->showHidden = true;
    } else if (arg == "--tree") {
      if (!value(&a->tree)) return false;
    } else if (arg == "--extension") {
      if (!value(&a->extension)) return false;
    } else if (arg == "--focus") {
      std::string where;
      if (!value(&where)) return false;
      if (where == "files") {
        a->focus = kFmFocusDirectory;
      } else if (where == "tree") {
        a->focus = kFmFocusTree;
      } else if (where == "drives") {
        a->focus = kFmFocusDrives;
      } else {
        *error = "unknown focus `" + where + "` (files, tree or drives)";
        return false;
      }
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (a->help) return true;
  if (!a->oneShot && a->paths.size() > 1) {
    *error = "give one directory to start in";
    return false;
  }
  if (!a->oneShot && (!a->tree.empty() || a->focus != 0 || !a->extension.empty())) {
    *error = "--tree, --focus and --extension go with --one-shot";
    return false;
  }
  return true;
}

// A path as the host shows it, checked to exist.
bool ShownPath(const std::string& given, bool directory, std::string* path, std::string* error) {
  std::string why;
  if (!fmhost::HostPath(given, path, &why)) {
    *error = given + ": " + why;
    return false;
  }
  if (!platform::FileExists(path->c_str())) {
    *error = *path + ": no such file or directory";
    return false;
  }
  if (directory && !platform::IsDirectory(path->c_str())) {
    *error = *path + ": not a directory";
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
  if (!Parse(argc, argv, &args, &error)) {
    std::fprintf(stderr, "winfile: %s\nTry `winfile --help`.\n", error.c_str());
    return 2;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Everything that can be refused is checked before the terminal is taken.
  fmhost::Selection selection;
  std::string directory;
  if (args.oneShot) {
    for (const std::string& given : args.paths) {
      std::string path;
      if (!ShownPath(given, false, &path, &error)) {
        std::fprintf(stderr, "winfile: %s\n", error.c_str());
        return 2;
      }
      selection.items.push_back(path);
    }
    selection.focus = kFmFocusDirectory;
    if (!args.tree.empty()) {
      if (!ShownPath(args.tree, true, &selection.directory, &error)) {
        std::fprintf(stderr, "winfile: %s\n", error.c_str());
        return 2;
      }
      selection.focus = kFmFocusTree;
    }
    if (args.focus != 0) selection.focus = args.focus;
  } else if (!args.paths.empty() && !ShownPath(args.paths[0], true, &directory, &error)) {
    std::fprintf(stderr, "winfile: %s\n", error.c_str());
    return 2;
  }
  if (!InTerminal()) {
    std::fprintf(stderr, "winfile: needs a terminal (standard input and output)\n");
    return 2;
  }

  std::vector<std::string> problems;
  int status = 0;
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
      if (!args.extension.empty()) run.extension = host.Find(args.extension);
      if (run.extension == nullptr) {
        error = args.extension.empty() ? "no extension is loaded (winfile.ini [AddOns] names none that loads)"
                                       : "no extension \"" + args.extension + "\" is loaded";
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
