// inifile: reads or writes one key of a profile (INI) file, as the system
// does; a bare file name such as winfile.ini lives in the Windows directory.
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/profile.h"

namespace {

const char kUsage[] =
    "Usage: inifile FILE SECTION KEY            print the key's value\n"
    "       inifile FILE SECTION KEY VALUE      set the key\n"
    "       inifile --delete FILE SECTION KEY   remove the key\n"
    "FILE is a path, or a bare name (winfile.ini) in the Windows directory\n"
    "C:\\WINNT. Sections and keys match without regard to case; the file is\n"
    "rewritten atomically. A file over 1 MiB is refused.\n"
    "\n"
    "  --help   show this help and exit\n"
    "\n"
    "Exit status: 0 success, 1 the key is missing or the file cannot be\n"
    "written, 2 bad usage.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return 0;
  }
  bool remove = argc > 1 && strcmp(argv[1], "--delete") == 0;
  char** args = argv + (remove ? 2 : 1);
  int count = argc - (remove ? 2 : 1);
  if (count < 3 || count > (remove ? 3 : 4)) {
    fputs(kUsage, stderr);
    return 2;
  }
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
