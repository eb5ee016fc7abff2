// aclfind: the Access Control Editor's Find Objects from the command line.
// The same search, printing the result lines as the results dialog lists
// them, or the objects' paths for scripts.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aclcore/find_objects.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "tools/cli/cli.h"

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNothing = 1;
constexpr int kExitError = 2;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

const char kUsage[] =
    "Usage: aclfind [OPTION]... START...\n"
    "Find the files and directories below each START that carry Vantoria access\n"
    "control, as the Access Control Editor's Find Objects does.\n"
    "\n"
    "START is a Windows path such as C:\\www or a native path below a drive of the\n"
    "installation. Each line printed is a result line of the editor's search:\n"
    "  D (Global, Virtual Path, Browse)   a directory and the kinds of ACL it has\n"
    "    D\\name                          a file with a File ACL, below its directory\n"
    "  D\\name                            a START that is a file with a File ACL\n"
    "Hidden directories and ACL files and directories (names with $QUIRN$.) are\n"
    "not searched; every other directory is, whatever its name. A directory that\n"
    "cannot be read is named on standard error (exit status 2) and the search\n"
    "goes on. Without a kind option every kind is looked for.\n"
    "\n"
    "  --global             directories with a Global ACL\n"
    "  --virtual-path       directories with a Virtual Path ACL\n"
    "  --browse             directories with a Browse ACL\n"
    "  --file               files with a File ACL\n"
    "  --no-subdirectories  search only START itself\n"
    "  --print0             print each object's path followed by a NUL instead of\n"
    "                       the lines, e.g. aclfind --file 'C:\\www' --print0 |\n"
    "                       xargs -0 aclinfo\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "A relative START is taken from the working directory; \"--\" ends the\n"
    "options.\n"
    "\n"
    "While searching, a progress line is shown on standard error when it is a\n"
    "terminal.\n"
    "\n"
    "Exit status: 0 objects found; 1 nothing found; 2 an error (bad usage, a\n"
    "START that cannot be searched, a directory that cannot be read).\n";

const cli::Program kProgram = {"aclfind", kUsage, kExitError};

struct Output {
  bool print0 = false;
  bool progress = false;     // standard error is a terminal
  bool progressShown = false;
  FindCounts counts;         // over all STARTs
  std::chrono::steady_clock::time_point lastProgress{};

  void ClearProgress() {
    if (!progressShown) return;
    fputs("\r\033[K", stderr);
    progressShown = false;
  }
  void ShowProgress(const FindCounts& current) {
    if (!progress) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastProgress < kProgressInterval) return;
    lastProgress = now;
    fprintf(stderr, "\r\033[K%llu directories read, %llu objects found",
            static_cast<unsigned long long>(counts.directories + current.directories),
            static_cast<unsigned long long>(counts.objects + current.objects));
    fflush(stderr);
    progressShown = true;
  }
};

void Fail(const std::string& subject, const std::string& text) {
  fprintf(stderr, "aclfind: %s: %s\n", subject.c_str(), text.c_str());
}

// Searches one START; false when it could not be searched to the end.
bool Search(const std::string& given, const FindOptions& options, Output* out) {
  std::string start;
  if (!cli::TypedPath(kProgram, given.c_str(), &start)) return false;
  if (!platform::IsDrivePath(start.c_str())) {
    Fail(given, "not below a drive of this installation (VANTORIA_PREFIX)");
    return false;
  }
  FindCounts current;
  FindReport report;
  report.found = [out](const char* line, const char* object) {
    out->ClearProgress();
    if (out->print0) {
      fputs(object, stdout);
      fputc('\0', stdout);
    } else {
      fputs(line, stdout);
      fputc('\n', stdout);
    }
  };
  report.directoryRead = [out, &current] { out->ShowProgress(current); };
  // As find does: named, the search goes on, and the status tells.
  report.unreadable = [out](const char* directory, platform::Status why) {
    out->ClearProgress();
    Fail(directory, "cannot be read (" + platform::ErrorText(why) + "); not searched");
  };
  platform::Status status =
      SearchPathForAcls(start.c_str(), options, nullptr, report, &current);
  out->counts.directories += current.directories;
  out->counts.objects += current.objects;
  out->counts.tooLong += current.tooLong;
  out->counts.unreadable += current.unreadable;
  out->ClearProgress();
  if (status == 0) return current.unreadable == 0;
  Fail(start, status == 1 ? "has no directory part" : platform::ErrorText(status));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int status = kExitFound;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  FindOptions options;
  options.global = options.virtualPath = options.browse = options.file = false;
  Output out;
  std::vector<std::string> starts;
  for (cli::Args args(argc, argv); args.Next();) {
    if (!args.IsOption()) {
      starts.push_back(args.arg());
      continue;
    }
    // Flags only: "--file=x" is not one of them.
    std::string arg = args.arg();
    if (arg == "--global")
      options.global = true;
    else if (arg == "--virtual-path")
      options.virtualPath = true;
    else if (arg == "--browse")
      options.browse = true;
    else if (arg == "--file")
      options.file = true;
    else if (arg == "--no-subdirectories")
      options.subdirectories = false;
    else if (arg == "--print0")
      out.print0 = true;
    else
      return cli::UnknownOption(kProgram, args.arg());
  }
  if (starts.empty()) return cli::UsageError(kProgram, "no START given");
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (!options.global && !options.virtualPath && !options.browse && !options.file)
    options.global = options.virtualPath = options.browse = options.file = true;
  out.progress = isatty(STDERR_FILENO) == 1;

  bool failed = false;
  for (const std::string& start : starts) {
    if (!Search(start, options, &out)) failed = true;
  }
  if (out.counts.tooLong > 0)
    fprintf(stderr, "aclfind: %llu entries passed over: their paths would exceed 259 characters\n",
            static_cast<unsigned long long>(out.counts.tooLong));
  if (fflush(stdout) != 0 || ferror(stdout)) {
    Fail("standard output", strerror(errno));
    return kExitError;
  }
  if (failed) return kExitError;
  return out.counts.objects > 0 ? kExitFound : kExitNothing;
}
