// aclset: changes Vantoria's ACL files from the command line, and saves and
// restores every ACL of a tree, through the Access Control Editor's save.
#include "tools/acltool/aclset.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/acltool/acl_archive.h"
#include "tools/acltool/acl_lines.h"
#include "tools/cli/cli.h"

namespace {

using aclset::ChangeRequest;
using aclset::kExitError;
using aclset::kExitOk;
using aclset::kExitRefused;
using Operation = ChangeRequest::Operation;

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
    "What to change (one of them; without one only --browsing acts):\n"
    "  --add LINE        add an ACL line; repeat for more lines\n"
    "  --delete LINE     delete the line wherever it is; repeat for more lines\n"
    "  --set-from FILE   the lines of FILE, read as an ACL file\n"
    "  --remove          remove the ACL\n"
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
    "Each ACL file written or removed is reported as\n"
    "  written PATH (KIND): +ADDED -REMOVED    or    removed PATH (KIND)\n"
    "\n"
    "  --save FILE START...  write every ACL below each START (the same search\n"
    "                    as aclfind; hidden directories are not searched) into\n"
    "                    FILE ('-' for standard output)\n"
    "  --restore FILE    put back every ACL of FILE, each replaced at once;\n"
    "                    an object that no longer exists is reported and passed\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "The saved file (format version 1) is text, one record per ACL:\n"
    "  vantoria-acl-save 1              the version line, before any record\n"
    "  acl KIND PATH                    KIND: global, virtual-path, browse, file\n"
    "  <TAB>LINE                        each line of that ACL, in display form\n"
    "Lines starting with # and blank lines are ignored. Records are sorted by\n"
    "path, so that two saves of a tree compare with diff.\n"
    "\n"
    "Exit status: 0 done; 1 a line or object refused (or a warning on the way);\n"
    "2 bad usage or a system error.\n";

int Usage(const std::string& text) { return cli::UsageError(aclset::kProgram, text); }

}  // namespace

// The line that says what makes the run's changes take effect, or the
// Flush itself; a dry run changes nothing.
int aclset::EndChange(int status, bool dryRun, bool flush) {
  if (dryRun) return status;
  if (!cli::SayWhenItTakesEffect(kProgram.name, g_changeEffect, flush) && status < kExitError) return kExitError;
  return status;
}

namespace {

bool SetOperation(ChangeRequest* request, Operation operation) {
  if (request->operation != Operation::None && request->operation != operation) return false;
  request->operation = operation;
  return true;
}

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

int main(int argc, char** argv) {
  ChangeRequest request;
  std::vector<std::string> given;  // lines of --add / --delete
  std::string setFrom, saveFile, restoreFile;
  bool placementGiven = false, setFromGiven = false;
  bool save = false, restore = false, flush = false, strict = false;
  std::vector<std::string> operands;
  int status = kExitOk;
  if (cli::StandardOptions(aclset::kProgram, argc, argv, &status)) return status;
  for (cli::Args args(argc, argv); args.Next();) {
    if (!args.IsOption()) {
      operands.push_back(args.arg());
      continue;
    }
    // Options as named, whether given as "--add LINE" or "--add=LINE".
    const char* const valued[] = {"--add", "--delete", "--set-from", "--kind", "--browsing", "--save", "--restore"};
    const char* const flags[] = {"--remove", "--prepend", "--append", "--replace", "--recursive", "-R",
                                 "--files", "--dry-run", "-n", "--flush", "--strict"};
    std::string arg;
    std::string value;
    for (const char* name : valued) {
      if (!args.Is(name)) continue;
      arg = name;
      const char* text = args.Value();
      if (!text) return Usage(arg + " needs a value");
      value = text;
      break;
    }
    // A flag takes no "=VALUE".
    for (const char* name : flags) {
      if (arg.empty() && strcmp(args.arg(), name) == 0) arg = name;
    }
    if (arg.empty()) return cli::UnknownOption(aclset::kProgram, args.arg());
    if (arg == "--add" || arg == "--delete") {
      if (!SetOperation(&request, arg == "--add" ? Operation::Add : Operation::Delete))
        return Usage("give one of --add, --delete, --set-from and --remove");
      given.push_back(value);
    } else if (arg == "--set-from") {
      if (setFromGiven || !SetOperation(&request, Operation::SetFrom))
        return Usage("give one of --add, --delete, --set-from and --remove, and one --set-from");
      setFromGiven = true;
      setFrom = value;
    } else if (arg == "--remove") {
      if (!SetOperation(&request, Operation::Remove))
        return Usage("give one of --add, --delete, --set-from and --remove");
    } else if (arg == "--kind") {
      request.kind = acltool::KindOfWord(value);
      if (request.kind < 0) return Usage("--kind is one of file, browse, global, virtual-path");
    } else if (arg == "--prepend" || arg == "--append" || arg == "--replace") {
      if (placementGiven) return Usage("give one of --prepend, --append and --replace");
      placementGiven = true;
      request.placement = arg == "--prepend"  ? editor::PlacementMode::Prepend
                          : arg == "--append" ? editor::PlacementMode::Append
                                              : editor::PlacementMode::Replace;
    } else if (arg == "--recursive" || arg == "-R") {
      request.subdirectories = true;
    } else if (arg == "--files") {
      request.files = true;
    } else if (arg == "--browsing") {
      if (value == "on")
        request.browseOption = editor::kBrowseEnable;
      else if (value == "off")
        request.browseOption = editor::kBrowseDisable;
      else if (value == "keep")
        request.browseOption = editor::kBrowseKeep;
      else
        return Usage("--browsing is on, off or keep");
    } else if (arg == "--dry-run" || arg == "-n") {
      request.dryRun = true;
    } else if (arg == "--flush") {
      flush = true;
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg == "--save") {
      save = true;
      saveFile = value;
    } else if (arg == "--restore") {
      restore = true;
      restoreFile = value;
    }
  }

  bool changing = request.operation != Operation::None || request.kind >= 0 || placementGiven ||
                  request.subdirectories || request.files || request.browseOption != editor::kBrowseKeep;
  if (!cli::RequireInstallation(aclset::kProgram)) return cli::kExitNoInstallation;
  if ((setFromGiven && !TypedFile(setFrom, &setFrom)) || (save && !TypedFile(saveFile, &saveFile)) ||
      (restore && !TypedFile(restoreFile, &restoreFile)))
    return kExitError;
  if (flush && (save || request.dryRun)) return Usage("--flush goes with a change that is written");
  if (save || restore) {
    if (save && restore) return Usage("give --save or --restore, not both");
    if (changing) return Usage("--save and --restore take no change options");
    if (save) {
      if (request.dryRun) return Usage("--save writes only its FILE; --dry-run does not apply");
      if (operands.empty()) return Usage("--save needs a START");
      return aclset::SaveTrees(saveFile, operands);
    }
    if (!operands.empty()) return Usage("--restore takes only its FILE");
    return aclset::EndChange(aclset::RestoreFile(restoreFile, request.dryRun), request.dryRun, flush);
  }
  if (operands.empty()) return Usage("no object given");
  if (request.operation == Operation::None && request.browseOption == editor::kBrowseKeep)
    return Usage("nothing to change: give --add, --delete, --set-from, --remove or --browsing");
  if (placementGiven && (request.operation == Operation::Delete || request.operation == Operation::Remove ||
                         request.operation == Operation::None))
    return Usage("--prepend, --append and --replace go with --add and --set-from");
  if (request.operation == Operation::SetFrom && !placementGiven)
    request.placement = editor::PlacementMode::Replace;

  std::vector<acltool::LineProblem> problems;
  bool good = true;
  if (request.operation == Operation::SetFrom) {
    std::string error;
    good = acltool::CheckLineFile(setFrom, &request.lines, &problems, &error);
    if (!error.empty()) {
      aclset::Fail(setFrom, error);
      return kExitError;
    }
  } else if (!given.empty()) {
    good = acltool::CheckLines(given, "line", &request.lines, &problems);
  }
  if (!good) {
    aclset::PrintProblems(problems);
    fputs("aclset: nothing changed\n", stderr);
    return kExitRefused;
  }
  // New lines that name no one: warned about, or with --strict refused.
  int unknown = request.operation == Operation::Delete ? 0 : aclset::CheckNames(request.lines, strict);
  if (unknown > 0 && strict) {
    fputs("aclset: nothing changed\n", stderr);
    return kExitRefused;
  }
  int changed = aclset::EndChange(aclset::ChangeObjects(request, operands), request.dryRun, flush);
  return unknown > 0 && changed < kExitRefused ? kExitRefused : changed;
}
