// attrib: shows or changes the DOS attributes of files and directories, as
// the system keeps them (user.DOSATTRIB, which Samba shares with clients).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/cli/cli.h"

namespace {

const char kUsage[] =
    "Usage: attrib [+R|-R] [+H|-H] [+S|-S] [+A|-A] PATH...\n"
    "Shows the DOS attributes of each PATH (a drive path such as C:\\www\\a.htm\n"
    "or a native path), or sets (+) and clears (-) them: R read-only, H hidden,\n"
    "S system, A archive. Letters may be given in either case.\n"
    "\n"
    "A relative PATH is taken from the working directory; \"--\" ends the\n"
    "attribute changes and options.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 a path could not be read or changed, 2 bad usage.\n";

const cli::Program kProgram = {"attrib", kUsage, 2};

struct Flag {
  char letter;
  uint32_t bit;
};
constexpr Flag kFlags[] = {{'R', platform::kAttrReadOnly},
                           {'H', platform::kAttrHidden},
                           {'S', platform::kAttrSystem},
                           {'A', platform::kAttrArchive}};

bool ParseChange(const char* arg, uint32_t* set, uint32_t* clear) {
  if ((arg[0] != '+' && arg[0] != '-') || arg[1] == '\0' || arg[2] != '\0') return false;
  char letter = static_cast<char>(arg[1] & ~0x20);
  for (const Flag& f : kFlags) {
    if (f.letter == letter) {
      (arg[0] == '+' ? *set : *clear) |= f.bit;
      return true;
    }
  }
  return false;
}

std::string Describe(uint32_t attributes) {
  std::string text;
  for (const Flag& f : kFlags) text += (attributes & f.bit) ? f.letter : ' ';
  text += (attributes & platform::kAttrDirectory) ? " <DIR>" : "      ";
  return text;
}

int Fail(const char* path) {
  fprintf(stderr, "attrib: %s: %s\n", path, platform::ErrorText(platform::LastError()).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  uint32_t set = 0, clear = 0;
  std::vector<std::string> paths;
  for (cli::Args args(argc, argv); args.Next();) {
    const char* arg = args.arg();
    bool change = args.IsOption() ? strlen(arg) == 2 : arg[0] == '+' && !args.EndedOptions();
    if (change) {
      if (!ParseChange(arg, &set, &clear)) {
        return cli::UsageError(kProgram, std::string("unknown attribute ") + arg);
      }
    } else if (args.IsOption()) {
      return cli::UnknownOption(kProgram, arg);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) return cli::UsageError(kProgram, "no path given");
  for (const std::string& typed : paths) {
    std::string normal;
    if (!cli::TypedPath(kProgram, typed.c_str(), &normal)) {
      status = 1;
      continue;
    }
    const char* path = normal.c_str();
    uint32_t attributes = platform::GetFileAttributes(path);
    if (attributes == platform::kInvalidAttributes) {
      status = Fail(path);
      continue;
    }
    if (set || clear) {
      uint32_t wanted = ((attributes & ~platform::kAttrNormal) | set) & ~clear;
      if (!platform::SetFileAttributes(path, wanted ? wanted : platform::kAttrNormal)) {
        status = Fail(path);
        continue;
      }
      attributes = platform::GetFileAttributes(path);
    }
    std::string native;
    char shown[platform::kMaxPath + 64];
    if (platform::ResolvePath(path, &native) != platform::kOk) native = path;
    platform::DisplayPath(native.c_str(), shown, sizeof shown);
    printf("%s  %s\n", Describe(attributes).c_str(), shown);
  }
  return status;
}
