// acltest: asks what the Vantoria server would answer a request, the way
// the Access Control Editor's Test Access dialog does, and prints the
// dialog's result line.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "aclcore/acl_text.h"
#include "aclcore/evaluate.h"
#include "config/virtual_paths.h"
#include "include/acl_kind.h"
#include "include/bounded.h"
#include "include/server_config.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/resolver.h"

namespace {

constexpr int kExitAllowed = 0;
constexpr int kExitDenied = 1;
constexpr int kExitUnreadable = 2;
constexpr int kExitError = 3;

const char kUsage[] =
    "Usage: acltest [OPTION]... --user USER OBJECT\n"
    "Tell whether the Vantoria server would give OBJECT to USER, as the Access\n"
    "Control Editor's Test Access dialog does, and print its result line.\n"
    "\n"
    "OBJECT is a Windows path such as C:\\www\\index.htm, or a native path below\n"
    "a drive of the installation. The user counts as authenticated.\n"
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
    "\n"
    "An object below the remote management directory (the system directory\n"
    "and \\RSM) is always tested as the virtual path ~rsm unless -v names one.\n"
    "\n"
    "Exit status: 0 allowed; 1 denied; 2 denied because an ACL file cannot be\n"
    "read; 3 not tested (bad usage, unknown host).\n";

int Error(const char* format, const std::string& a, long b = 0) {
  fprintf(stderr, "acltest: ");
  fprintf(stderr, format, a.c_str(), b);
  fputc('\n', stderr);
  return kExitError;
}

int Usage(const char* text) {
  fprintf(stderr, "acltest: %s\nTry 'acltest --help' for more information.\n", text);
  return kExitError;
}

// The dialog cuts realm and user at their first blank.
std::string CutAtBlank(const std::string& text) {
  size_t blank = text.find_first_of(" \t");
  return blank == std::string::npos ? text : text.substr(0, blank);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string ThisHostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name) != 0 || name[0] == '\0') return "localhost";
  name[sizeof name - 1] = '\0';
  return name;
}

struct Client {
  std::string address;
  std::string name;
};

// As the dialog: a dotted address keeps itself and looks its name up (none
// is fine); a name is looked up and its first address taken.
int Resolve(const std::string& host, Client* client) {
  uint8_t bytes[4];
  char dotted[16];
  platform::HostEntry entry;
  if (platform::ParseDottedAddress(host.c_str(), bytes)) {
    client->address = host;
    if (platform::LookupHostByAddress(bytes, 4, platform::kAddressFamilyInet, &entry) == 0) {
      client->name = entry.name;
    }
    return kExitAllowed;
  }
  platform::Status status = platform::LookupHostByName(host.c_str(), &entry);
  if (status == 0 && entry.addresses.empty()) status = platform::kWsaNoData;
  if (status != 0) {
    if (status == platform::kWsaNoData) {
      return Error("%s is an unknown host name, error is %ld", host, static_cast<long>(status));
    }
    return Error("%s is not a valid address or host name, error is %ld", host,
                 static_cast<long>(status));
  }
  platform::FormatDottedAddress(entry.addresses[0].data(), dotted, sizeof dotted);
  client->address = dotted;
  client->name = host;
  return kExitAllowed;
}

// The remote management directory: the system directory and "\RSM".
bool BelowRemoteManagement(const std::string& object) {
  char system[platform::kMaxPath];
  uint32_t n = platform::GetSystemDirectory(system, sizeof system);
  if (n == 0 || n >= sizeof system) return false;
  std::string rsm = Upper(std::string(system) + "\\RSM");
  return Upper(object).find(rsm) != std::string::npos;
}

void LoadVirtualPathTable() {
  platform::RegKey parameters = 0;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, &parameters) != 0) return;
  LoadVirtualPaths(parameters);
  platform::RegCloseKey(parameters);
}

}  // namespace

int main(int argc, char** argv) {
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
        return Usage(optopt ? (std::string("bad or incomplete option -") + static_cast<char>(optopt)).c_str()
                            : (std::string("unknown option ") + argv[optind - 1]).c_str());
    }
  }
  if (optind != argc - 1) return Usage(optind >= argc ? "no OBJECT given" : "one OBJECT only");

  // The dialog's checks, in its order.
  method = Upper(method);
  MethodCode code = MethodCodeOf(method.c_str());
  if (code == kMethodOther) return Usage("Please select a method (GET, HEAD or POST)");
  realm = CutAtBlank(realm);
  if (realm.empty()) return Usage("Please enter a valid Realm name");
  user = CutAtBlank(user);
  if (user.empty()) return Usage("Please enter a valid User/Group name");
  if (host.empty()) host = ThisHostName();
  if (host.find_first_of("*?") != std::string::npos) {
    return Usage("Wildcards are not allowed in a Host name for Access Control testing");
  }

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
    if (!table.LoadHostsFile(hostsFile.c_str())) return Error("%s: cannot be read", hostsFile);
    table.Install();
  }
  Client client;
  if (Resolve(host, &client) != kExitAllowed) return kExitError;

  LoadVirtualPathTable();
  if (!explicitVirtualPath) {
    if (findVirtualPath) {
      const char* found = FindVirtualPathForPath(object, nullptr);
      if (found) virtualPath = found;
    }
    if (BelowRemoteManagement(object)) virtualPath = kRemoteManagementPath;
  }

  AccessRequest request;
  InitAccessRequest(&request);
  CopyBounded(request.realm, realm.c_str(), sizeof request.realm);
  CopyBounded(request.user, user.c_str(), sizeof request.user);
  CopyBounded(request.address, client.address.c_str(), sizeof request.address);
  CopyBounded(request.hostName, client.name.c_str(), sizeof request.hostName);
  request.method = code;
  request.authenticated = 1;
  AclKind kind = kAclFile;
  AccessResult result = EvaluateObjectAccess(
      &request, object, virtualPath.empty() ? nullptr : virtualPath.c_str(), &kind);
  FreeAccessRequest(&request);

  if (virtualPath.empty()) {
    printf("%s using %s on host %s of %s accessing %s:\t", request.user, method.c_str(),
           request.address, request.realm, object);
  } else {
    printf("%s using %s on host %s of %s accessing %s (as virtual path %s):\t", request.user,
           method.c_str(), request.address, request.realm, object, virtualPath.c_str());
  }
  switch (result) {
    case kAccessAllowed:
      printf("Allowed.\n");
      return kExitAllowed;
    case kAccessUnreadable:
      printf("Denied. (no File Access Control found)\n");
      return kExitUnreadable;
    default:
      printf("Denied. (in %s)\n", AclKindDisplayName(kind));
      return kExitDenied;
  }
}
