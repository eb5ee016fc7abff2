// acltest: asks what the Vantoria server would answer a request, the way
// the Access Control Editor's Test Access dialog does, and prints the
// dialog's result line.
#include <getopt.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "aclcore/access_probe.h"
#include "aclcore/evaluate.h"
#include "aclcore/placement.h"
#include "include/acl_kind.h"
#include "include/bounded.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/files.h"
#include "platform/resolver.h"
#include "realm/realm_store.h"
#include "tools/cli/cli.h"

namespace {

constexpr int kExitAllowed = 0;
constexpr int kExitDenied = 1;
constexpr int kExitError = 3;  // not tested

const char kUsage[] =
    "Usage: acltest [OPTION]... --user USER OBJECT\n"
    "Tell whether the Vantoria server would give OBJECT to USER, as the Access\n"
    "Control Editor's Test Access dialog does, and print its result line.\n"
    "\n"
    "OBJECT is a Windows path such as C:\\www\\index.htm, or a native path below\n"
    "a drive of the installation (a relative one is taken from the working\n"
    "directory). The user counts as authenticated. A user the realm does not\n"
    "know, an object that does not exist and an unknown virtual path are\n"
    "tested all the same, with a warning on standard error.\n"
    "\n"
    "  -u, --user USER          the user name (cut at its first blank)\n"
    "  -r, --realm REALM        the realm (default \"Default\")\n"
    "  -m, --method METHOD      GET, HEAD or POST (default GET)\n"
    "  -H, --host HOST          the client: a host name or a dotted address\n"
    "                           (default: this computer's name)\n"
    "  -v, --virtual-path NAME  test the object as reached through this virtual\n"
    "                           path (\"~docs\")\n"
    "  -f, --find-virtual-path  use the first virtual path whose directory\n"
    "                           contains the object, as \"Use Virtual Path if\n"
    "                           applicable\" does\n"
    "      --hosts FILE         answer host lookups from FILE (the hosts-file\n"
    "                           layout) instead of the system resolver\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "An object below the remote management directory (the system directory\n"
    "and \\RSM) is always tested as the virtual path ~rsm unless -v names one.\n"
    "\n"
    "The answer depends on the registry, the realm and the ACL files on the way:\n"
    "when one of them cannot be read here, or OBJECT names a file with a final\n"
    "backslash, the line says \"Not tested.\" with the cause, never a verdict.\n"
    "\n"
    "Exit status: 0 allowed; 1 denied; 2 the prefix may not be trusted; 3 not\n"
    "tested (bad usage, unknown host, no installation at the prefix, or what the\n"
    "answer depends on cannot be read).\n";

const cli::Program kProgram = {"acltest", kUsage, kExitError};

int Error(const char* format, const std::string& a) {
  fprintf(stderr, "acltest: ");
  fprintf(stderr, format, a.c_str());
  fputc('\n', stderr);
  return kExitError;
}

int Usage(const std::string& text) { return cli::UsageError(kProgram, text); }

void Warn(const std::string& text) { fprintf(stderr, "acltest: warning: %s\n", text.c_str()); }

struct UserSearch {
  const char* user;
  bool found = false;
};

void MatchUser(void* context, const char* name) {
  auto* search = static_cast<UserSearch*>(context);
  if (strcasecmp(name, search->user) == 0) search->found = true;
}

// What the server would not find, though the test goes on: it answers the
// same question, but the administrator probably meant something else.
void WarnAboutNames(const AccessProbe& probe, const char* object, const std::string& virtualPath,
                    bool explicitVirtualPath) {
  if (DescribeRealm(probe.realm).source == RealmSource::kNone) {
    Warn(std::string("there is no realm ") + probe.realm);
  } else {
    UserSearch search{probe.user};
    ListRealmUsers(probe.realm, MatchUser, &search);
    if (!search.found) Warn(std::string("the realm ") + probe.realm + " has no user " + probe.user);
  }
  if (platform::GetFileAttributes(object) == platform::kInvalidAttributes) {
    Warn(std::string(object) + " does not exist");
  }
  if (explicitVirtualPath) {
    char directory[kAclPathSize];
    const char* cursor = virtualPath.c_str();
    if (!MapVirtualPath(&cursor, directory, sizeof directory)) {
      Warn("there is no virtual path " + virtualPath);
    }
  }
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  std::string realm = "Default";
  std::string user;
  std::string method = "GET";
  std::string host;
  std::string virtualPath;
  std::string hostsFile;
  bool explicitVirtualPath = false;
  bool findVirtualPath = false;

  enum { kHostsOption = 1000 };
  static const option kOptions[] = {
      {"user", required_argument, nullptr, 'u'},
      {"realm", required_argument, nullptr, 'r'},
      {"method", required_argument, nullptr, 'm'},
      {"host", required_argument, nullptr, 'H'},
      {"virtual-path", required_argument, nullptr, 'v'},
      {"find-virtual-path", no_argument, nullptr, 'f'},
      {"hosts", required_argument, nullptr, kHostsOption},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  for (;;) {
    int option = getopt_long(argc, argv, "u:r:m:H:v:fh", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case 'u': user = optarg; break;
      case 'r': realm = optarg; break;
      case 'm': method = optarg; break;
      case 'H': host = optarg; break;
      case 'v': virtualPath = optarg; explicitVirtualPath = true; break;
      case 'f': findVirtualPath = true; break;
      case kHostsOption: hostsFile = optarg; break;
      case 'h': fputs(kUsage, stdout); return kExitAllowed;
      default:
        return Usage(optopt ? std::string("bad or incomplete option -") + static_cast<char>(optopt)
                            : std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (optind != argc - 1) return Usage(optind >= argc ? "no OBJECT given" : "one OBJECT only");

  // The dialog's checks, in its order.
  method = Upper(method);
  char defaultHost[kProbeHostSize];
  if (host.empty()) {
    ProbeDefaultHost(defaultHost, sizeof defaultHost);
    host = defaultHost;
  }
  AccessProbe probe;
  ProbeFault fault = PrepareAccessProbe(method.c_str(), MethodCodeOf(method.c_str()), realm.c_str(),
                                        user.c_str(), host.c_str(), &probe);
  if (fault == ProbeFault::kMethod) return Usage("unknown method \"" + method + "\" (GET, HEAD or POST)");
  if (fault != ProbeFault::kNone) return Usage(ProbeFaultText(fault));

  if (!cli::RequireInstallation(kProgram)) return kExitError;

  // The object in drive form.
  std::string given = argv[optind];
  char object[platform::kMaxPath];
  platform::Status normal = platform::NormalizePath(given.c_str(), object, sizeof object);
  if (normal == platform::kFilenameTooLong) {
    return Error("%s: the path is longer than 259 characters", given);
  }
  if (normal == platform::kInvalidName) {
    return Error("%s", given + ": " + platform::ErrorText(normal));
  }
  if (normal != 0 || !platform::IsDrivePath(object)) {
    return Error("%s is not on a drive of the installation", given);
  }

  platform::ResolverTable table;
  if (!hostsFile.empty()) {
    std::string path;
    if (!cli::TypedPath(kProgram, hostsFile.c_str(), &path)) return kExitError;
    if (!table.LoadHostsFile(path.c_str())) return Error("%s: cannot be read", hostsFile);
    table.Install();
  }
  platform::Status resolved = ResolveProbeHost(host.c_str(), &probe);
  if (resolved != platform::kOk) {
    char message[kProbeHostSize + 64];
    FormatResolveFailure(host.c_str(), resolved, message, sizeof message);
    std::string text = resolved == platform::kWsaNoData || resolved == platform::kWsaHostNotFound
                           ? "unknown host"
                           : platform::ErrorText(resolved);
    return Error("%s", std::string(message) + " (" + text + ")");
  }

  LoadProbeVirtualPaths();
  if (!explicitVirtualPath) {
    char found[kProbeVirtualPathSize];
    FindProbeVirtualPath(object, findVirtualPath, found, sizeof found);
    virtualPath = found;
  }

  char line[kProbeLineSize];
  ProbeOutcome outcome;
  RunAccessProbe(probe, object, virtualPath.c_str(), line, sizeof line, &outcome);
  if (!outcome.tested) {
    printf("%s\n", line);
    return Error("not tested: %s", outcome.cause);
  }
  WarnAboutNames(probe, object, virtualPath, explicitVirtualPath);
  printf("%s\n", line);
  return outcome.result == kAccessAllowed ? kExitAllowed : kExitDenied;
}
