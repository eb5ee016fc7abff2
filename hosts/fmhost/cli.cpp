// fmhost's command line: one-shot editor commands on a selection.
#include "hosts/fmhost/cli.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/fmhost/dialog_text.h"
#include "hosts/fmhost/fm_host.h"
#include "hosts/fmhost/selection_args.h"
#include "platform/errors.h"
#include "tools/cli/cli.h"
#include "ui/answer_script.h"
#include "ui/headless.h"
#include "ui/inspect.h"
#include "ui/renderer.h"
#include "ui/services.h"
#include "ui/window.h"

namespace fmhost {

namespace {

constexpr char kUsage[] =
    "Usage: fmhost --one-shot COMMAND [options] [PATH...]\n"
    "   or: fmhost --menu [options] [PATH...]\n"
    "   or: fmhost --topic COMMAND [options]\n"
    "   or: fmhost --list\n"
    "\n"
    "The File Manager host without a screen. It loads the extensions named in\n"
    "winfile.ini [AddOns] (in the Windows directory of the installation named by\n"
    "VANTORIA_PREFIX) and acts as File Manager would for the selection given.\n"
    "\n"
    "Modes:\n"
    "  --one-shot COMMAND  run one command of an extension's menu or tool bar, as a\n"
    "                      tool bar button would; COMMAND is its number or a word\n"
    "                      of its menu text (\"edit\", \"view\", \"Flush\", ...)\n"
    "  --menu              show the extension's menu with its states for the\n"
    "                      selection, its help strings and its tool bar\n"
    "  --topic COMMAND     ask the extension for the help on a menu command\n"
    "  --list              list the extensions that load\n"
    "\n"
    "Selection (default: nothing selected, the file list has the focus):\n"
    "  PATH...             the selected files and directories, in this order\n"
    "                      (C:\\www\\a.htm, or a native path)\n"
    "  --tree DIR          the directory tree has the focus, DIR is its current\n"
    "                      directory\n"
    "  --focus WHERE       the focus: files (default), tree, drives or search\n"
    "\n"
    "Options:\n"
    "  --answers FILE      answer dialogs and message boxes from an answer script;\n"
    "                      without one, dialogs are cancelled and message boxes\n"
    "                      get their default button\n"
    "  --extension NAME    the extension to use, by [AddOns] key or module file\n"
    "                      name (default: the first that loads)\n"
    "  --help              show this text\n"
    "  --version           show the version and exit\n"
    "\n"
    "A relative PATH is taken from the working directory; \"--\" ends the options.\n"
    "Every dialog, message box and help request is printed on standard output.\n"
    "Exit status: 0 done, 1 no extension (or not the one asked for) loaded,\n"
    "2 bad arguments, 3 the run did not go as the answer script said.\n";

enum class Mode { None, OneShot, Menu, Topic, List };

struct Options {
  Mode mode = Mode::None;
  std::string command;
  std::string answers;
  SelectionArgs selection;
};

constexpr FocusWord kFocusWords[] = {{"files", kFmFocusDirectory},
                                     {"dir", kFmFocusDirectory},
                                     {"tree", kFmFocusTree},
                                     {"drives", kFmFocusDrives},
                                     {"search", kFmFocusSearch}};

bool Parse(int argc, char** argv, Options* options, std::string* error) {
  auto setMode = [&](Mode mode) {
    if (options->mode != Mode::None) {
      *error = "only one of --one-shot, --menu, --topic and --list may be given";
      return false;
    }
    options->mode = mode;
    return true;
  };
  auto own = [&](const std::string& arg, const TakeValue& value, std::string*) {
    bool ok = true;
    if (arg == "--one-shot") {
      ok = setMode(Mode::OneShot) && value(&options->command);
    } else if (arg == "--topic") {
      ok = setMode(Mode::Topic) && value(&options->command);
    } else if (arg == "--menu") {
      ok = setMode(Mode::Menu);
    } else if (arg == "--list") {
      ok = setMode(Mode::List);
    } else if (arg == "--answers") {
      ok = value(&options->answers);
    } else {
      return OwnOption::Unknown;
    }
    return ok ? OwnOption::Taken : OwnOption::Refused;
  };
  if (!ParseSelectionArgs(argc, argv, kFocusWords, "files, tree, drives or search", own,
                          &options->selection, error)) {
    return false;
  }
  if (options->selection.help) return true;
  if (options->mode == Mode::None) {
    *error = "say what to do: --one-shot COMMAND, --menu, --topic COMMAND or --list";
    return false;
  }
  return true;
}

const char* IconName(ui::MessageBoxIcon icon) {
  switch (icon) {
    case ui::MessageBoxIcon::Error: return "error";
    case ui::MessageBoxIcon::Question: return "question";
    case ui::MessageBoxIcon::Warning: return "warning";
    case ui::MessageBoxIcon::Information: return "information";
    case ui::MessageBoxIcon::None: break;
  }
  return "no icon";
}

const char* ButtonsName(ui::MessageBoxButtons buttons) {
  switch (buttons) {
    case ui::MessageBoxButtons::OkCancel: return "OK Cancel";
    case ui::MessageBoxButtons::YesNo: return "Yes No";
    case ui::MessageBoxButtons::YesNoCancel: return "Yes No Cancel";
    case ui::MessageBoxButtons::Ok: break;
  }
  return "OK";
}

const char* ResultName(int result) {
  switch (result) {
    case ui::kIdOk: return "OK";
    case ui::kIdCancel: return "Cancel";
    case ui::kIdYes: return "Yes";
    case ui::kIdNo: return "No";
  }
  return "nothing";
}

// The headless driver, echoing what the administrator would have seen as
// it happens: each dialog's controls once it has settled, and again as it
// closes when the answers changed them.
class EchoDriver : public ui::HeadlessDriver {
 public:
  explicit EchoDriver(FILE* out) : out_(out) {
    SetDialogHook([this](const ui::DialogEvent& event) { Settled(event); });
  }

  int shown() const { return shown_; }

  void DialogCreated(ui::Hwnd dialog) override {
    ui::HeadlessDriver::DialogCreated(dialog);
    Print("dialog " + Name(dialog) + " opened\n");
  }
  void DialogShown(ui::Hwnd dialog) override {
    ui::HeadlessDriver::DialogShown(dialog);
    char title[256] = {};
    ui::GetWindowText(dialog, title, sizeof title);
    Print("dialog " + Name(dialog) + " shown \"" + title + "\"\n");
  }
  void DialogDestroyed(ui::Hwnd dialog, intptr_t result) override {
    std::string name = Name(dialog);
    ui::HeadlessDriver::DialogDestroyed(dialog, result);
    Print("dialog " + name + " ended: " + std::to_string(result) + "\n");
  }
  int ShowMessageBox(const ui::MessageBoxRequest& request) override {
    int result = ui::HeadlessDriver::ShowMessageBox(request);
    std::string text = "message box \"" + request.title + "\" (" + IconName(request.icon) + ", " +
                       ButtonsName(request.buttons) + ")\n";
    size_t start = 0;
    while (start <= request.text.size()) {
      size_t end = request.text.find('\n', start);
      if (end == std::string::npos) end = request.text.size();
      text += "  " + request.text.substr(start, end - start) + "\n";
      start = end + 1;
    }
    text += std::string("  answered ") + ResultName(result) + "\n";
    Print(text);
    return result;
  }
  bool Help(const ui::HelpRequest& request) override {
    bool done = ui::HeadlessDriver::Help(request);
    const char* what = request.command == ui::kHelpQuit           ? "quit"
                       : request.command == ui::kHelpContextPopup ? "pop-up"
                                                                  : "context";
    std::string text = "help " + std::string(what) + " " + request.file;
    if (request.command != ui::kHelpQuit) text += " " + std::to_string(request.context);
    Print(text + "\n");
    return done;
  }
  bool ChooseFileToOpen(const ui::FileChooserRequest& request, std::string* path) override {
    bool chosen = ui::HeadlessDriver::ChooseFileToOpen(request, path);
    Print("file chooser \"" + request.title + "\": " + (chosen ? *path : std::string("cancelled")) +
          "\n");
    return chosen;
  }

 private:
  void Settled(const ui::DialogEvent& event) {
    if (event.step >= 0) return;  // between answers: only the first and last look count
    ui::DialogInfo info;
    if (!ui::GetDialogInfo(event.dialog, &info)) return;
    std::string text = DescribeDialog(info);
    if (!event.ended) {
      lastShown_[event.dialog] = text;
      Print("dialog " + info.name + " shows:\n" + text);
      return;
    }
    auto shown = lastShown_.find(event.dialog);
    if (shown == lastShown_.end()) return;  // it closed before it was shown
    bool changed = shown->second != text;
    lastShown_.erase(shown);
    if (changed) Print("dialog " + info.name + " as it closes:\n" + text);
  }

  static std::string Name(ui::Hwnd dialog) {
    char name[128] = {};
    ui::GetDialogName(dialog, name, sizeof name);
    return name;
  }
  void Print(const std::string& text) {
    std::lock_guard lock(mutex_);
    ++shown_;
    fputs(text.c_str(), out_);
    fflush(out_);
  }

  FILE* out_;
  std::mutex mutex_;
  int shown_ = 0;
  std::map<ui::Hwnd, std::string> lastShown_;  // open dialogs as last printed
};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

void PrintMenu(Host& host, Extension& extension, FILE* out) {
  host.InitMenu(extension);
  fprintf(out, "menu %s\n", Quoted(extension.menuName).c_str());
  fprintf(out, "help -1 %s\n", Quoted(host.HelpString(extension, -1)).c_str());
  for (const MenuItem& item : host.MenuItems(extension)) {
    if (item.separator) {
      fprintf(out, "separator\n");
      continue;
    }
    fprintf(out, "item %d %s %s\n", item.command, item.enabled ? "enabled" : "greyed",
            Quoted(item.text).c_str());
    fprintf(out, "help %d %s\n", item.command,
            Quoted(host.HelpString(extension, item.command)).c_str());
  }
  if (!extension.hasToolbar) {
    fprintf(out, "toolbar none\n");
    return;
  }
  fprintf(out, "toolbar bitmap %d images %d\n", extension.bitmapId, extension.bitmapCount);
  for (const ToolbarButton& button : extension.buttons)
    fprintf(out, "button %d style %d string %d %s\n", button.command, button.style,
            button.helpStringId, Quoted(host.ButtonHelp(extension, button)).c_str());
}

}  // namespace

int RunFmHost(int argc, char** argv, FILE* out, FILE* err) {
  Options options;
  std::string error;
  const cli::Program program = {"fmhost", kUsage, kExitUsage};
  int status;
  if (cli::StandardOptions(program, argc, argv, &status, out)) return status;
  if (!Parse(argc, argv, &options, &error)) {
    fprintf(err, "fmhost: %s\nTry 'fmhost --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.selection.help) {
    fputs(kUsage, out);
    return kExitOk;
  }

  EchoDriver driver(out);
  bool scripted = !options.answers.empty();
  if (scripted) {
    ui::ScriptError scriptError;
    if (!ui::LoadAnswerScript(options.answers.c_str(), &driver, &scriptError)) {
      fprintf(err, "fmhost: %s: %s\n", options.answers.c_str(),
              ui::FormatScriptError(scriptError).c_str());
      return kExitUsage;
    }
  }
  Selection selection;
  if (!BuildSelection(options.selection, &selection, &error)) {
    fprintf(err, "fmhost: %s\n", error.c_str());
    return kExitUsage;
  }

  ui::ScopedRenderer use(&driver);
  Host host([err](const std::string& line) { fprintf(err, "fmhost: %s\n", line.c_str()); });
  if (host.window() == ui::Hwnd::None) {
    fprintf(err, "fmhost: the host window cannot be created\n");
    return kExitNoExtension;
  }
  host.LoadFromProfile();

  if (options.mode == Mode::List) {
    for (const Extension& extension : host.extensions())
      fprintf(out, "%s %s %s\n", Quoted(extension.key).c_str(), extension.native.c_str(),
              Quoted(extension.menuName).c_str());
    return kExitOk;
  }

  if (host.extensions().empty()) {
    fprintf(err, "fmhost: no extension is loaded (winfile.ini [AddOns] names none that loads)\n");
    return kExitNoExtension;
  }
  Extension* extension = &host.extensions().front();
  if (!options.selection.extension.empty()) {
    extension = host.Find(options.selection.extension);
    if (extension == nullptr) {
      fprintf(err, "fmhost: no extension \"%s\" is loaded\n",
              options.selection.extension.c_str());
      return kExitNoExtension;
    }
  }
  host.SetSelection(selection);

  if (options.mode == Mode::Menu) {
    PrintMenu(host, *extension, out);
    return kExitOk;
  }

  int command = host.FindCommand(*extension, options.command);
  if (command <= 0) {
    fprintf(err, "fmhost: %s command `%s` in the menu %s\n",
            command < 0 ? "more than one" : "no", options.command.c_str(),
            Quoted(extension->menuName).c_str());
    return kExitUsage;
  }
  if (options.mode == Mode::Topic)
    host.HelpForItem(*extension, command);
  else
    host.Command(*extension, command);
  host.UnloadAll();

  if (driver.shown() == 0)
    fprintf(err, "fmhost: command %d showed no dialog, message or help\n", command);
  if (scripted) {
    std::vector<std::string> problems = driver.Problems();
    std::vector<std::string> unused = driver.UnusedScript();
    for (const std::string& problem : problems) fprintf(err, "fmhost: answers: %s\n", problem.c_str());
    for (const std::string& left : unused)
      if (std::find(problems.begin(), problems.end(), left) == problems.end())
        fprintf(err, "fmhost: answers: %s\n", left.c_str());
    if (!problems.empty() || !unused.empty()) return kExitUnanswered;
  }
  return kExitOk;
}

}  // namespace fmhost
