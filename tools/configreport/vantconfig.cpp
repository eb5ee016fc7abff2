// vantconfig: loads the configuration as the server does and prints it,
// each setting marked as read from the registry or left at its default,
// with everything the load skipped and why.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/server_config_load.h"
#include "include/server_config.h"
#include "platform/errors.h"
#include "tools/configreport/report.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoParameters = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSkipped = 3;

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
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 the configuration was printed; 1 the Parameters key does\n"
    "not exist or cannot be opened (the defaults are printed); 2 wrong usage;\n"
    "3 with --strict, something was skipped.\n";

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
