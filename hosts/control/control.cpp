// control: stands for the Control Panel launcher. "CONTROL quirn.cpl" finds
// it in the installation's system directory (as CONTROL.EXE) or on PATH;
// it looks the applet up in the system directory, as the launcher does for
// a bare applet name, and opens it. The applets themselves are outside this
// system: "opening" one records the request in the file named by
// VANTORIA_CONTROL_RECORD, when set, so that tests and demonstrations can
// see that the right applet was asked for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "tools/cli/cli.h"

namespace {

constexpr char kUsage[] =
    "Usage: control [APPLET]\n"
    "Opens the Control Panel applet APPLET (for example quirn.cpl). A bare name\n"
    "is looked for in the system directory of the current installation\n"
    "(VANTORIA_PREFIX), C:\\WINNT\\system32. Without an applet there is nothing\n"
    "to open.\n"
    "\n"
    "Each applet opened is recorded as a line \"APPLET PATH\" in the file named by\n"
    "the environment variable VANTORIA_CONTROL_RECORD, when it is set.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 opened, 1 no such applet, 2 bad arguments.\n";

const cli::Program kProgram = {"control", kUsage, 2};

bool IsBareName(const std::string& name) {
  return name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  std::string applet;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.IsOption()) return cli::UnknownOption(kProgram, args.arg());
    if (!applet.empty()) return cli::UsageError(kProgram, "one applet at a time");
    applet = args.arg();
  }
  if (applet.empty()) return 0;

  std::string path = applet;
  if (IsBareName(applet)) {
    char system[platform::kMaxPath] = {};
    uint32_t length = platform::GetSystemDirectory(system, sizeof system);
    if (length == 0 || length >= sizeof system) {
      fprintf(stderr, "control: no system directory\n");
      return 1;
    }
    path = std::string(system) + "\\" + applet;
  } else if (!cli::TypedPath(kProgram, applet.c_str(), &path)) {
    return 1;
  }
  std::string native;
  if (platform::ResolvePath(path.c_str(), &native) != platform::kOk ||
      !platform::FileExists(native.c_str()) || platform::IsDirectory(native.c_str())) {
    fprintf(stderr, "control: there is no applet %s\n", path.c_str());
    return 1;
  }
  char shown[platform::kMaxPath];
  platform::DisplayPath(native.c_str(), shown, sizeof shown);
  const char* record = getenv("VANTORIA_CONTROL_RECORD");
  if (record && *record) {
    platform::TextFile* file = platform::OpenText(record, "ab");
    if (file) {
      platform::PrintText(file, "%s %s\n", applet.c_str(), shown);
      platform::CloseText(file);
    }
  }
  return 0;
}
