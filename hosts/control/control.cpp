// control: stands for the Control Panel launcher. "CONTROL quirn.cpl" finds
// it in the installation's system directory (as CONTROL.EXE) or on PATH;
// it looks the applet up in the system directory, as the launcher does for
// a bare applet name, and opens it: an applet here is a program, started
// with the launcher's standard streams (no shell) and waited for. While it
// runs the launcher announces the "Control Panel" window. Each request is
// also recorded in the file named by VANTORIA_CONTROL_RECORD, when set, so
// that tests and demonstrations can see which applet was asked for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hosts/textview/announced_window.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/cli/cli.h"

namespace {

constexpr char kUsage[] =
    "Usage: control [APPLET]\n"
    "Opens the Control Panel applet APPLET (for example quirn.cpl). A bare name\n"
    "is looked for in the system directory of the current installation\n"
    "(VANTORIA_PREFIX), C:\\WINNT\\system32. Without an applet there is nothing\n"
    "to open.\n"
    "\n"
    "The applet is a program: control starts it with its own standard input and\n"
    "output and waits until it is closed.\n"
    "\n"
    "Each applet opened is recorded as a line \"APPLET PATH\" in the file named by\n"
    "the environment variable VANTORIA_CONTROL_RECORD, when it is set.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the applet ran and ended well, 1 no such applet, 2 bad\n"
    "arguments, 3 the applet could not be started or ended with a failure.\n";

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
  hostwindow::AnnouncedWindow announced("CtlPanelClass", "Control Panel");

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
  platform::StartupInfo startup;
  platform::ProcessInformation info;
  if (!platform::CreateProcess(shown, applet.c_str(), true, nullptr, &startup, &info)) {
    fprintf(stderr, "control: cannot start the applet %s: %s\n", shown,
            platform::ErrorText(platform::LastError()).c_str());
    return 3;
  }
  uint32_t code = 0;
  platform::WaitForProcess(info.process, -1, &code);
  platform::CloseProcessHandle(info.process);
  if (code != 0) {
    fprintf(stderr, "control: the applet %s ended with status %u\n", shown, code);
    return 3;
  }
  return 0;
}
