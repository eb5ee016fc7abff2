// aclset: changes Vantoria's ACL files from the command line, and saves and
// restores every ACL of a tree, through the Access Control Editor's save.
#include "tools/acltool/aclset.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tools/acltool/acl_lines.h"
#include "tools/acltool/acl_save_format.h"
#include "tools/cli/cli.h"

namespace {

using aclset::ChangeRequest;
using aclset::kExitError;
using aclset::kExitOk;
using aclset::kExitRefused;

const char kUsage[] =
    "Usage: aclset [OPTION]... OBJECT...\n"
    "       aclset --save FILE START...\n"
    "       aclset --restore FILE [--dry-run]\n"
    "Change the access control of files and directories that Vantoria publishes,\n"
    "as the Access Control Editor saves it, or save and restore every ACL of a tree.\n"
    "\n"
    "OBJECT and START are Windows paths such as C:\\www\\index.htm or native paths\n"
    "below a drive of the installation; a relative path (an OBJECT, a START or a\n"
    "FILE) is taken from the working directory, and \"--\" ends the options.\n"
    "\n"
    "What to change (without any, only --browsing acts):\n"
    "  --add LINE        add an ACL line; repeat for more lines\n"
    "  --delete LINE     delete the line wherever it is; repeat for more lines\n"
    "  --delete --user NAME, --delete --group NAME\n"
    "                    delete every entry of that user or group (Allow and\n"
    "                    Reject, any method, host or realm), as setfacl -x u:NAME\n"
    "  --set-from FILE   the lines of FILE, read as an ACL file\n"
    "  --remove          remove the ACL\n"
    "--add and --delete may be given together: the deletions are made first,\n"
    "then the lines added, in one write; --set-from and --remove go alone.\n"
    "Lines are taken as the editor reads ACL files, in display form or not\n"
    "('Allow-user: GET, joe, *, Web'); every line is checked before anything is\n"
    "written, and a line the editor would reject (as aclinfo --check reports it)\n"
    "changes nothing. Entries compare ignoring case.\n"
    "\n"
    "  --kind KIND       file, browse, global or virtual-path: which ACL of an\n"
    "                    object (default: file for a file, browse for a\n"
    "                    directory); a directory must be able to carry it, as the\n"
    "                    editor's ACL type dialog offers it (global: a virtual\n"
    "                    server's document root; virtual-path: a virtual path's\n"
    "                    target). --kind file on a directory changes its files\n"
    "                    (with --files)\n"
    "  --prepend         put the new lines before the old ones\n"
    "  --append          after the old ones (the default of --add)\n"
    "  --replace         in place of the old ones (the default of --set-from)\n"
    "                    With --prepend and --append a line the ACL holds already\n"
    "                    is not added twice, nor a second Redirect-to or\n"
    "                    Security-File line.\n"
    "  --recursive       also every subdirectory below a directory, each given\n"
    "                    the kind only where it may carry it (others are\n"
    "                    reported and left)\n"
    "  --files           also the existing files of each directory reached\n"
    "                    Hidden entries, NOBROWSE and every name with $QUIRN$ are\n"
    "                    passed over; a Virtual Path ACL is never propagated.\n"
    "                    Each directory is reached once: a link back up the tree\n"
    "                    is passed over, and a directory reached by a link is\n"
    "                    changed by its own path when it lies in the tree.\n"
    "  -P, --no-follow   do not walk links to directories (as setfacl -P)\n"
    "  --browsing MODE   on (delete NOBROWSE), off (create it) or keep (the\n"
    "                    default), for each directory reached\n"
    "  --dry-run         print what would be written, in the editor's display\n"
    "                    form, and change nothing\n"
    "  --strict          refuse lines that name a realm, user or group that does\n"
    "                    not exist (without it they are written with a\n"
    "                    warning, and the exit status is 1)\n"
    "  --flush           after the change, have the running server empty its\n"
    "                    ACL cache (as vantsvc --flush does); without it the\n"
    "                    change ends with a line that says when the server sees\n"
    "                    it: a changed File or Browse ACL after a Flush, any\n"
    "                    other at the next request\n"
    "An ACL left without lines by --delete is removed (an empty ACL denies every\n"
    "access); --set-from an empty file writes such an empty ACL.\n"
    "Each ACL file written or removed is reported, once it is, as\n"
    "  written PATH (KIND): +ADDED -REMOVED    or    removed PATH (KIND)\n"
    "and one that could not be is named on standard error (exit status 2).\n"
    "\n"
    "  --save FILE START...  write every ACL and NOBROWSE mark below each START\n"
    "                    (the same search as aclfind: hidden directories are not\n"
    "                    searched; a directory that cannot be read is named and\n"
    "                    nothing is written) into FILE ('-' for standard output)\n"
    "  --restore FILE    put back every ACL and mark of FILE, each ACL replaced\n"
    "                    at once, by the rules of --kind; an object that no\n"
    "                    longer exists, or may not carry its kind, is reported\n"
    "                    and passed. A file cut short is refused.\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "The saved file (format version 2; version 1 is read too) is text, one\n"
    "record per ACL or mark:\n"
    "  vantoria-acl-save 2              the version line, before any record\n"
    "  acl KIND PATH                    KIND: global, virtual-path, browse, file\n"
    "  <TAB>LINE                        each line of that ACL, in display form\n"
    "  nobrowse PATH                    a directory's NOBROWSE mark\n"
    "  end COUNT                        the last line: how many records there are\n"
    "Lines starting with # and blank lines are ignored. Records are sorted by\n"
    "path, so that two saves of a tree compare with diff. A version 2 file\n"
    "without its end line, or with another count, is refused before anything is\n"
    "written.\n"
    "\n"
    "Exit status: 0 done; 1 a line or object refused (or a warning on the way);\n"
    "2 bad usage or a system error.\n";

int Usage(const std::string& text) { return cli::UsageError(aclset::kProgram, text); }

// What the command line asks for.
struct Command {
  ChangeRequest request;
  std::vector<std::string> added, deleted;  // lines of --add and --delete
  std::string setFrom, saveFile, restoreFile;
  bool placementGiven = false, setFromGiven = false;
  bool save = false, restore = false, flush = false, strict = false;
  std::vector<std::string> operands;

  bool Deletes() const { return !deleted.empty() || !request.deleteUsers.empty() || !request.deleteGroups.empty(); }
  bool Adds() const { return !added.empty(); }
  bool Operation() const { return Adds() || Deletes() || setFromGiven || request.remove; }
};

// "--user NAME" or "--group NAME" (or "--user=NAME") as the value of
// --delete: the name and which of the two, else false.
bool DeletesPrincipal(const std::string& value, cli::Args* args, std::string* name, bool* group,
                      bool* missing) {
  *missing = false;
  for (const char* option : {"--user", "--group"}) {
    std::string word = option;
    if (value != word && value.compare(0, word.size() + 1, word + "=") != 0) continue;
    *group = word == "--group";
    if (value == word) {
      const char* next = args->Value();
      if (!next || !*next) {
        *missing = true;
        return false;
      }
      *name = next;
    } else {
      *name = value.substr(word.size() + 1);
    }
    *missing = name->empty();
    return !*missing;
  }
  return false;
}

std::string DeleteOption(Command* c, const std::string& value, cli::Args* args) {
  std::string name;
  bool group = false, missing = false;
  if (DeletesPrincipal(value, args, &name, &group, &missing))
    (group ? c->request.deleteGroups : c->request.deleteUsers).push_back(name);
  else if (missing)
    return "--delete " + value.substr(0, value.find('=')) + " needs a name";
  else
    c->deleted.push_back(value);
  return "";
}

std::string PlacementOption(Command* c, editor::PlacementMode placement) {
  if (c->placementGiven) return "give one of --prepend, --append and --replace";
  c->placementGiven = true;
  c->request.placement = placement;
  return "";
}

// Every option: its name (and short name), whether it takes a value (as
// "--add LINE" or "--add=LINE"; a flag takes no "=VALUE"), and what it sets.
// A non-empty answer is a usage error.
struct Option {
  const char* name;
  const char* shortName;
  bool valued;
  std::string (*apply)(Command* command, const std::string& value, cli::Args* args);
};

using editor::PlacementMode;
const Option kOptions[] = {
    {"--add", nullptr, true,
     [](Command* c, const std::string& v, cli::Args*) -> std::string {
       c->added.push_back(v);
       return "";
     }},
    {"--delete", nullptr, true, DeleteOption},
    {"--set-from", nullptr, true,
     [](Command* c, const std::string& v, cli::Args*) -> std::string {
       if (c->setFromGiven) return "give one --set-from";
       c->setFromGiven = true;
       c->setFrom = v;
       return "";
     }},
    {"--kind", nullptr, true,
     [](Command* c, const std::string& v, cli::Args*) -> std::string {
       c->request.kind = acltool::KindOfWord(v);
       return c->request.kind < 0 ? "--kind is one of file, browse, global, virtual-path" : "";
     }},
    {"--browsing", nullptr, true,
     [](Command* c, const std::string& v, cli::Args*) -> std::string {
       if (v != "on" && v != "off" && v != "keep") return "--browsing is on, off or keep";
       c->request.browseOption = v == "on" ? editor::kBrowseEnable : v == "off" ? editor::kBrowseDisable
                                                                                : editor::kBrowseKeep;
       return "";
     }},
    {"--save", nullptr, true,
     [](Command* c, const std::string& v, cli::Args*) -> std::string {
       c->save = true;
       c->saveFile = v;
       return "";
     }},
    {"--restore", nullptr, true,
     [](Command* c, const std::string& v, cli::Args*) -> std::string {
       c->restore = true;
       c->restoreFile = v;
       return "";
     }},
    {"--remove", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->request.remove = true;
       return "";
     }},
    {"--prepend", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) { return PlacementOption(c, PlacementMode::Prepend); }},
    {"--append", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) { return PlacementOption(c, PlacementMode::Append); }},
    {"--replace", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) { return PlacementOption(c, PlacementMode::Replace); }},
    {"--recursive", "-R", false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->request.subdirectories = true;
       return "";
     }},
    {"--files", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->request.files = true;
       return "";
     }},
    {"--no-follow", "-P", false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->request.followLinks = false;
       return "";
     }},
    {"--dry-run", "-n", false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->request.dryRun = true;
       return "";
     }},
    {"--flush", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->flush = true;
       return "";
     }},
    {"--strict", nullptr, false,
     [](Command* c, const std::string&, cli::Args*) -> std::string {
       c->strict = true;
       return "";
     }},
};

const Option* OptionOf(const cli::Args& args) {
  for (const Option& option : kOptions) {
    if (option.valued ? args.Is(option.name)
                      : strcmp(args.arg(), option.name) == 0 ||
                            (option.shortName && strcmp(args.arg(), option.shortName) == 0))
      return &option;
  }
  return nullptr;
}

// Reads the command line into `command` by the option table. -1 when it
// was read, else the exit status of a usage error (already told).
int ReadCommand(int argc, char** argv, Command* command) {
  for (cli::Args args(argc, argv); args.Next();) {
    if (!args.IsOption()) {
      command->operands.push_back(args.arg());
      continue;
    }
    const Option* option = OptionOf(args);
    if (!option) return cli::UnknownOption(aclset::kProgram, args.arg());
    std::string value;
    if (option->valued) {
      const char* text = args.Value();
      if (!text) return Usage(std::string(option->name) + " needs a value");
      value = text;
    }
    std::string refused = option->apply(command, value, &args);
    if (!refused.empty()) return Usage(refused);
  }
  return -1;
}

}  // namespace

// The line that says what makes the run's changes take effect, or the
// Flush itself; a dry run changes nothing.
int aclset::EndChange(int status, bool dryRun, bool flush) {
  if (dryRun) return status;
  if (!cli::SayWhenItTakesEffect(kProgram.name, g_changeEffect, flush) && status < kExitError) return kExitError;
  return status;
}

namespace {

// A file named on the command line ("-" stays, for the standard streams).
bool TypedFile(const std::string& given, std::string* path) {
  if (given == "-") {
    *path = given;
    return true;
  }
  return cli::TypedPath(aclset::kProgram, given.c_str(), path);
}

}  // namespace

const cli::Program aclset::kProgram = {"aclset", kUsage, kExitError};

namespace {

// --save and --restore, which take no change options.
int SaveOrRestore(Command& c) {
  const ChangeRequest& r = c.request;
  bool changing = c.Operation() || r.kind >= 0 || c.placementGiven || r.subdirectories || r.files ||
                  !r.followLinks || r.browseOption != editor::kBrowseKeep;
  if (c.save && c.restore) return Usage("give --save or --restore, not both");
  if (changing) return Usage("--save and --restore take no change options");
  if (c.save) {
    if (r.dryRun) return Usage("--save writes only its FILE; --dry-run does not apply");
    if (c.operands.empty()) return Usage("--save needs a START");
    return aclset::SaveTrees(c.saveFile, c.operands);
  }
  if (!c.operands.empty()) return Usage("--restore takes only its FILE");
  return aclset::EndChange(aclset::RestoreFile(c.restoreFile, r.dryRun), r.dryRun, c.flush);
}

// A change of the objects named: every line checked before anything is written.
int Change(Command& c) {
  ChangeRequest& request = c.request;
  if (c.operands.empty()) return Usage("no object given");
  if (!c.Operation() && request.browseOption == editor::kBrowseKeep)
    return Usage("nothing to change: give --add, --delete, --set-from, --remove or --browsing");
  if ((request.remove && (c.Adds() || c.Deletes() || c.setFromGiven)) || (c.setFromGiven && (c.Adds() || c.Deletes())))
    return Usage("--remove and --set-from go alone; --add and --delete may go together");
  if (c.placementGiven && !c.Adds() && !c.setFromGiven)
    return Usage("--prepend, --append and --replace go with --add and --set-from");
  if (c.setFromGiven && !c.placementGiven) request.placement = editor::PlacementMode::Replace;

  std::vector<acltool::LineProblem> problems;
  bool good = true;
  if (c.setFromGiven) {
    request.setFrom = true;
    std::string error;
    good = acltool::CheckLineFile(c.setFrom, &request.lines, &problems, &error);
    if (!error.empty()) {
      aclset::Fail(c.setFrom, error);
      return kExitError;
    }
  }
  if (c.Adds()) good = acltool::CheckLines(c.added, "line", &request.lines, &problems) && good;
  if (!c.deleted.empty()) good = acltool::CheckLines(c.deleted, "line", &request.deleteLines, &problems) && good;
  if (!good) {
    aclset::PrintProblems(problems);
    fputs("aclset: nothing changed\n", stderr);
    return kExitRefused;
  }
  // New lines that name no one: warned about, or with --strict refused.
  int unknown = aclset::CheckNames(request.lines, c.strict);
  if (unknown > 0 && c.strict) {
    fputs("aclset: nothing changed\n", stderr);
    return kExitRefused;
  }
  int changed = aclset::EndChange(aclset::ChangeObjects(request, c.operands), request.dryRun, c.flush);
  return unknown > 0 && changed < kExitRefused ? kExitRefused : changed;
}

}  // namespace

int main(int argc, char** argv) {
  int status = kExitOk;
  if (cli::StandardOptions(aclset::kProgram, argc, argv, &status)) return status;
  // A folder of many ACL files is then read once, not again after each file
  // written into it.
  platform::WatchFolderChanges(platform::FolderNotices::kByEachLookUp);
  Command command;
  if (int refused = ReadCommand(argc, argv, &command); refused >= 0) return refused;
  if (!cli::RequireInstallation(aclset::kProgram)) return cli::kExitNoInstallation;
  if ((command.setFromGiven && !TypedFile(command.setFrom, &command.setFrom)) ||
      (command.save && !TypedFile(command.saveFile, &command.saveFile)) ||
      (command.restore && !TypedFile(command.restoreFile, &command.restoreFile)))
    return kExitError;
  if (command.flush && (command.save || command.request.dryRun))
    return Usage("--flush goes with a change that is written");
  return command.save || command.restore ? SaveOrRestore(command) : Change(command);
}
