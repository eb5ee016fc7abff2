// inifile: reads or writes one key of a profile (INI) file, as the system
// does; a bare file name such as winfile.ini lives in the Windows directory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/profile.h"
#include "tools/cli/cli.h"

namespace {

const char kUsage[] =
    "Usage: inifile FILE SECTION KEY\n"
    "   or: inifile FILE SECTION KEY VALUE\n"
    "   or: inifile --delete FILE SECTION KEY\n"
    "Prints the value of KEY in [SECTION] of the profile FILE, sets it to VALUE,\n"
    "or removes it. FILE is a path (a relative one, such as ./t.ini, is taken from the\n"
    "working directory), or a bare name (winfile.ini) in the Windows directory\n"
    "C:\\WINNT. Sections and keys match without regard to case; the file is\n"
    "rewritten atomically. A file over 1 MiB is refused.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 the key is missing or the file cannot be\n"
    "written, 2 bad usage.\n";

const cli::Program kProgram = {"inifile", kUsage, 2};

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  bool remove = false;
  std::vector<std::string> operands;
  for (cli::Args scan(argc, argv); scan.Next();) {
    if (scan.Is("--delete")) {
      remove = true;
    } else if (scan.IsOption()) {
      return cli::UnknownOption(kProgram, scan.arg());
    } else {
      operands.push_back(scan.arg());
    }
  }
  size_t count = operands.size();
  if (count < 3) return cli::UsageError(kProgram, "FILE, SECTION and KEY are needed");
  if (count > (remove ? 3u : 4u)) return cli::UsageError(kProgram, "too many arguments");
  // A bare name is the profile's own (the Windows directory); any other
  // path as typed.
  std::string file = operands[0];
  if (file.find_first_of("/\\:") != std::string::npos &&
      !cli::TypedPath(kProgram, operands[0].c_str(), &file)) {
    return 1;
  }
  const char* args[4] = {file.c_str(), operands[1].c_str(), operands[2].c_str(),
                         count > 3 ? operands[3].c_str() : nullptr};
  if (count == 3 && !remove) {
    // A value of 32767 characters is the most a profile line holds.
    static char value[32768];
    const char* missing = "\x01";
    platform::SetLastError(platform::kOk);
    platform::GetProfileString(args[0], args[1], args[2], missing, value, sizeof value);
    if (strcmp(value, missing) == 0 && platform::LastError() == platform::kFileTooLarge) {
      fprintf(stderr, "inifile: %s: larger than %llu bytes, the most a profile file may hold\n",
              args[0], static_cast<unsigned long long>(platform::kMaxProfileFileBytes));
      return 1;
    }
    if (strcmp(value, missing) == 0) {
      fprintf(stderr, "inifile: %s: no key %s in [%s]\n", args[0], args[2], args[1]);
      return 1;
    }
    puts(value);
    return 0;
  }
  if (!platform::WriteProfileString(args[0], args[1], args[2], remove ? nullptr : args[3])) {
    if (platform::LastError() == platform::kFileTooLarge) {
      fprintf(stderr, "inifile: %s: larger than %llu bytes, the most a profile file may hold; not changed\n",
              args[0], static_cast<unsigned long long>(platform::kMaxProfileFileBytes));
      return 1;
    }
    fprintf(stderr, "inifile: %s: %s\n", args[0], platform::ErrorText(platform::LastError()).c_str());
    return 1;
  }
  return 0;
}
