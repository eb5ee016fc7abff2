// vantconfig: loads the configuration as the server does and prints it,
// each setting marked as read from the registry or left at its default,
// with everything the load skipped and why.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/server_config_load.h"
#include "include/server_config.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regfile.h"
#include "tools/configreport/reg_diff.h"
#include "tools/configreport/report.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoParameters = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSkipped = 3;
constexpr int kExitDifferent = 4;

constexpr char kServiceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria";
constexpr char kServiceKeyPath[] = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria";

const char kUsage[] =
    "Usage: vantconfig [OPTIONS]\n"
    "\n"
    "Loads the web server's configuration from the registry of the installation\n"
    "in VANTORIA_PREFIX exactly as the server does, and prints what the server\n"
    "would use: every setting marked [registry] or [default], the extension,\n"
    "icon, script and gopher type tables, the log types, the proxy settings, the\n"
    "virtual servers and paths and the realm cache. A last section lists what\n"
    "the load skipped and why: a virtual server without \"Directory\", a value\n"
    "too long for its buffer, an enumeration that stopped early, and the like.\n"
    "Realms served by an external module have their module loaded, as the\n"
    "server does. Nothing is changed.\n"
    "\n"
    "Options:\n"
    "  --skipped      print only the list of what was skipped\n"
    "  --strict       exit with status 3 when anything was skipped\n"
    "  --diff FILE    compare the service's keys (its Parameters among them)\n"
    "                 with FILE, an export made earlier (regtool export, or\n"
    "                 the snapshot setup keeps in the prefix as\n"
    "                 setup-previous.reg), and list what was added (+),\n"
    "                 removed (-) and changed (~)\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 the configuration was printed; 1 the Parameters key does\n"
    "not exist or cannot be opened (the defaults are printed); 2 wrong usage;\n"
    "3 with --strict, something was skipped; 4 with --diff, something differs\n"
    "(0 when nothing does).\n";

int Diff(const char* file) {
  std::string before, now, error;
  if (!platform::ReadWholeFile(file, &before)) {
    fprintf(stderr, "vantconfig: cannot read %s: %s\n", file,
            platform::ErrorText(platform::LastError()).c_str());
    return kExitUsage;
  }
  // A service that is not registered has no keys: everything was removed.
  platform::RegKey key = 0;
  platform::Status opened = platform::RegOpenKey(platform::kHkeyLocalMachine, kServiceKey, &key);
  if (opened == platform::kOk) platform::RegCloseKey(key);
  if (opened == platform::kFileNotFound) {
    now = "REGEDIT4\r\n";
  } else if (!platform::ExportRegText(platform::kHkeyLocalMachine, kServiceKey, &now, &error)) {
    fprintf(stderr, "vantconfig: cannot export the registry: %s\n", error.c_str());
    return kExitUsage;
  }
  std::vector<RegDifference> differences;
  if (!DiffRegExports(before, now, kServiceKeyPath, &differences, &error)) {
    fprintf(stderr, "vantconfig: %s: %s\n", file, error.c_str());
    return kExitUsage;
  }
  fputs(FormatDifferences(differences).c_str(), stdout);
  return differences.empty() ? kExitOk : kExitDifferent;
}

}  // namespace

int main(int argc, char** argv) {
  ReportOptions options;
  bool strict = false;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
      fputs(kUsage, stdout);
      return kExitOk;
    } else if (!strcmp(argv[i], "--skipped")) {
      options.skippedOnly = true;
    } else if (!strcmp(argv[i], "--strict")) {
      strict = true;
    } else if (!strcmp(argv[i], "--diff")) {
      if (i + 1 >= argc) {
        fprintf(stderr, "vantconfig: --diff needs a file (see vantconfig --help)\n");
        return kExitUsage;
      }
      return Diff(argv[i + 1]);
    } else {
      fprintf(stderr, "vantconfig: unknown argument \"%s\" (see vantconfig --help)\n", argv[i]);
      return kExitUsage;
    }
  }

  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  PrintReport(stdout, trace, options);
  fflush(stdout);

  if (!trace.parametersKeyOpened) {
    char text[256] = "it does not exist";
    if (trace.openStatus != platform::kFileNotFound) {
      platform::FormatErrorText(trace.openStatus, text, sizeof text);
    }
    fprintf(stderr, "vantconfig: cannot open HKEY_LOCAL_MACHINE\\%s: %s (error %u)\n",
            ParametersKey, text, trace.openStatus);
    return kExitNoParameters;
  }
  if (strict && !trace.skips.empty()) return kExitSkipped;
  return kExitOk;
}
