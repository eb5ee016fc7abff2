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
#include "tools/cli/cli.h"
#include "tools/configreport/config_check.h"
#include "tools/configreport/reg_diff.h"
#include "tools/configreport/report.h"
#include "tools/configreport/tls_check.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoParameters = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSkipped = 3;
constexpr int kExitDifferent = 4;
constexpr int kExitFindings = 5;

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
    "  --test         check the configuration as the server would take it,\n"
    "                 printing only the problems: values and keys no part of\n"
    "                 the system reads, values of the wrong type, a PortNo\n"
    "                 outside 1-65535, what the load skipped, the HTTPS\n"
    "                 certificates and keys (they load, the key is the\n"
    "                 certificate's and readable by its owner alone, the\n"
    "                 certificate is valid now and names its virtual server),\n"
    "                 and each line\n"
    "                 of the ACL files below the document directories and\n"
    "                 virtual paths that the server ignores or reads\n"
    "                 otherwise than the Access Control Editor (FILE:LINE)\n"
    "  -h, --help     show this help\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the configuration was printed; 1 the Parameters key does\n"
    "not exist or cannot be opened (the defaults are printed); 2 wrong usage,\n"
    "no installation at the prefix or a --diff FILE that cannot be read;\n"
    "3 with --strict, something was skipped; 4 with --diff, something differs\n"
    "(0 when nothing does); 5 with --test, something was found (0 when the\n"
    "test found nothing).\n";

const cli::Program kProgram = {"vantconfig", kUsage, kExitUsage};

int Diff(const char* typed) {
  std::string before, now, error, path;
  if (!cli::TypedPath(kProgram, typed, &path)) return kExitUsage;
  const char* file = path.c_str();
  if (!platform::ReadWholeFile(file, &before)) {
    fprintf(stderr, "vantconfig: cannot read %s: %s\n", file,
            platform::ErrorText(platform::LastError()).c_str());
    return kExitUsage;
  }
  // A service that is not registered has no keys: everything was removed.
  platform::ScopedRegKey key;
  platform::Status opened =
      platform::RegOpenKey(platform::kHkeyLocalMachine, kServiceKey, key.out());
  key.Reset();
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

void ReportNoParameters(const ConfigLoadTrace& trace) {
  char text[256] = "it does not exist";
  if (trace.openStatus != platform::kFileNotFound) {
    platform::FormatErrorText(trace.openStatus, text, sizeof text);
  }
  fprintf(stderr, "vantconfig: cannot open HKEY_LOCAL_MACHINE\\%s: %s (error %u)\n",
          ParametersKey, text, trace.openStatus);
}

// Like a web server's own configuration test: problems on standard
// output, one a line, and a verdict on standard error.
int Test() {
  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  if (!trace.parametersKeyOpened) {
    ReportNoParameters(trace);
    return kExitNoParameters;
  }
  std::vector<ConfigFinding> findings;
  CheckRegistry(trace, &findings);
  CheckTls(&findings);
  int files = CheckAclFiles(trace, &findings);
  for (const ConfigFinding& finding : findings) {
    printf("%s: %s\n", finding.where.c_str(), finding.what.c_str());
  }
  fflush(stdout);
  if (findings.empty()) {
    fprintf(stderr, "vantconfig: the configuration test found no problems (the registry and %d ACL file%s checked)\n",
            files, files == 1 ? "" : "s");
  } else {
    fprintf(stderr, "vantconfig: %zu problem%s found (the registry and %d ACL file%s checked)\n",
            findings.size(), findings.size() == 1 ? "" : "s", files, files == 1 ? "" : "s");
  }
  return findings.empty() ? kExitOk : kExitFindings;
}

}  // namespace

int main(int argc, char** argv) {
  ReportOptions options;
  bool strict = false;
  bool test = false;
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  const char* diff = nullptr;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.Is("-h")) {
      fputs(kUsage, stdout);
      return kExitOk;
    } else if (args.Is("--skipped")) {
      options.skippedOnly = true;
    } else if (args.Is("--strict")) {
      strict = true;
    } else if (args.Is("--test")) {
      test = true;
    } else if (args.Is("--diff")) {
      diff = args.Value();
      if (!diff) return cli::UsageError(kProgram, "--diff needs a file");
    } else if (args.IsOption()) {
      return cli::UnknownOption(kProgram, args.arg());
    } else {
      return cli::UsageError(kProgram, std::string("unknown argument \"") + args.arg() + "\"");
    }
  }
  if (diff && test) return cli::UsageError(kProgram, "--diff and --test do not go together");
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (diff) return Diff(diff);
  if (test) return Test();

  ConfigLoadTrace trace;
  LoadServerConfig(&trace);
  PrintReport(stdout, trace, options);
  fflush(stdout);

  if (!trace.parametersKeyOpened) {
    ReportNoParameters(trace);
    return kExitNoParameters;
  }
  if (strict && !trace.skips.empty()) return kExitSkipped;
  return kExitOk;
}
