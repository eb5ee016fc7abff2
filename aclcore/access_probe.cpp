// Test Access: one probe of the evaluation, shared by the dialog and acltest.
#include "aclcore/access_probe.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "aclcore/evaluate.h"
#include "aclcore/placement.h"
#include "config/virtual_paths.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "include/server_config.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/unc.h"
#include "realm/realm_store.h"

namespace {

constexpr char kRemoteManagementSuffix[] = "\\RSM";
constexpr size_t kUniversalNameSize = 264;

// Copies `text` up to its first blank, within `size` bytes.
void CopyToBlank(char* out, const char* text, size_t size) {
  size_t length = strcspn(text, " \t");
  if (length >= size) length = size - 1;
  memcpy(out, text, length);
  out[length] = '\0';
}

bool BelowRemoteManagement(const char* object) {
  char directory[platform::kMaxPath + sizeof kRemoteManagementSuffix] = {};
  uint32_t length = platform::GetSystemDirectory(directory, platform::kMaxPath);
  if (length == 0 || length >= platform::kMaxPath) return false;
  AppendBounded(directory, kRemoteManagementSuffix, sizeof directory);
  return ContainsNoCase(object, directory);
}

}  // namespace

const char* ProbeFaultText(ProbeFault fault) {
  switch (fault) {
    case ProbeFault::kNone: return "";
    case ProbeFault::kMethod: return "Please select a method";
    case ProbeFault::kRealm: return "Please enter a valid Realm name";
    case ProbeFault::kUser: return "Please enter a valid User/Group name";
    case ProbeFault::kHost: return "Please enter a valid host name";
    case ProbeFault::kHostWildcard:
      return "Wildcards are not allowed in a Host name for Access Control testing";
  }
  return "";
}

ProbeFault PrepareAccessProbe(const char* methodText, MethodCode methodCode, const char* realm,
                              const char* user, const char* host, AccessProbe* probe) {
  *probe = AccessProbe{};
  if (!methodText || !*methodText || methodCode == kMethodOther) return ProbeFault::kMethod;
  CopyBounded(probe->method, methodText, sizeof probe->method);
  probe->methodCode = methodCode;
  CopyToBlank(probe->realm, realm ? realm : "", sizeof probe->realm);
  if (!probe->realm[0]) return ProbeFault::kRealm;
  CopyToBlank(probe->user, user ? user : "", sizeof probe->user);
  if (!probe->user[0]) return ProbeFault::kUser;
  if (!host || !*host) return ProbeFault::kHost;
  if (strpbrk(host, "*?")) return ProbeFault::kHostWildcard;
  return ProbeFault::kNone;
}

platform::Status ResolveProbeHost(const char* host, AccessProbe* probe) {
  probe->address[0] = '\0';
  probe->hostName[0] = '\0';
  platform::HostEntry entry;
  uint8_t bytes[platform::kInetAddressLength];
  if (platform::ParseDottedAddress(host, bytes)) {
    CopyBounded(probe->address, host, sizeof probe->address);
    if (platform::LookupHostByAddress(bytes, sizeof bytes, platform::kAddressFamilyInet, &entry) ==
        platform::kOk) {
      CopyBounded(probe->hostName, entry.name.c_str(), sizeof probe->hostName);
    }
    return platform::kOk;
  }
  platform::Status status = platform::LookupHostByName(host, &entry);
  if (status == platform::kOk && entry.addresses.empty()) status = platform::kWsaNoData;
  if (status != platform::kOk) return status;
  platform::FormatDottedAddress(entry.addresses[0].data(), probe->address, sizeof probe->address);
  CopyBounded(probe->hostName, host, sizeof probe->hostName);
  return platform::kOk;
}

void FormatResolveFailure(const char* host, platform::Status error, char* out, size_t size) {
  snprintf(out, size,
           error == platform::kWsaNoData ? "%s is an unknown host name, error is %d"
                                         : "%s is not a valid address or host name, error is %d",
           host, static_cast<int>(error));
}

void ProbeDefaultHost(char* out, size_t size) {
  if (platform::GetLocalHostName(out, size) != platform::kOk || !out[0])
    CopyBounded(out, "localhost", size);
}

bool LoadProbeVirtualPaths() {
  platform::ScopedRegKey parameters;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out()) !=
      platform::kOk)
    return false;
  return LoadVirtualPaths(parameters.get());
}

void FindProbeVirtualPath(const char* object, bool useVirtualPath, char* out, size_t size) {
  out[0] = '\0';
  if (useVirtualPath) {
    char universal[kUniversalNameSize];
    bool haveUniversal =
        platform::GetUniversalName(object, universal, sizeof universal) == platform::kOk;
    const char* found = FindVirtualPathForPath(object, haveUniversal ? universal : nullptr);
    if (found) CopyBounded(out, found, size);
  }
  if (BelowRemoteManagement(object)) CopyBounded(out, kRemoteManagementPath, size);
}

namespace {

// Puts `text` into the cause (cut to fit); always true.
bool Say(const std::string& text, char* cause, size_t size) {
  CopyBounded(cause, text.c_str(), size);
  return true;
}

// What cannot be read of what the answer for `probe` on `object` depends
// on, into `cause`; false when everything can be.
bool SourceUnreadable(const AccessProbe& probe, const char* object, char* cause, size_t size) {
  if (platform::GetFileAttributes(object) == platform::kInvalidAttributes &&
      platform::LastError() == platform::kDirectoryName) {
    return Say(std::string(object) + " names a file as a directory; the server answers 404 to it", cause, size);
  }
  platform::ScopedRegKey parameters;
  platform::Status status =
      platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, parameters.out());
  if (status == platform::kFileNotFound) return false;  // no configuration: nothing restricts
  if (status != platform::kOk) {
    return Say("the registry cannot be read: " + platform::ErrorText(status), cause, size);
  }
  std::string realmKey = std::string("Realms\\") + probe.realm;
  platform::ScopedRegKey realm;
  status = platform::RegOpenKey(parameters.get(), realmKey.c_str(), realm.out());
  if (status == platform::kFileNotFound) return false;  // no such realm: the answer says so
  if (status != platform::kOk) {
    return Say(std::string("the realm ") + probe.realm + " cannot be read: " + platform::ErrorText(status), cause,
               size);
  }
  RealmInfo info = DescribeRealm(probe.realm);
  if (info.moduleNamed && info.moduleStatus != platform::kOk) {
    return Say(std::string("the module ") + info.moduleName + " of realm " + probe.realm +
                   " cannot be loaded: " + platform::ErrorText(info.moduleStatus),
               cause, size);
  }
  return false;
}

// Which ACL file could not be read, for the administrator who has to fix it.
void DescribeUnreadable(AclKind kind, const char* object, const char* virtualPath, char* cause,
                        size_t size) {
  char directory[kAclPathSize] = {};
  const char* owner = object;
  if (kind == kAclVirtualPath) {
    const char* cursor = virtualPath;
    if (MapVirtualPath(&cursor, directory, sizeof directory)) owner = directory;
  }
  char path[kAclPathSize];
  bool named = AclFilePath(kind, owner, path);
  Say(std::string("the ") + AclKindDisplayName(kind) + " file " + (named ? path : std::string("of ") + owner) +
          " cannot be read",
      cause, size);
}

}  // namespace

void RunAccessProbe(const AccessProbe& probe, const char* object, const char* virtualPath,
                    char* line, size_t size, ProbeOutcome* outcome) {
  ProbeOutcome local;
  ProbeOutcome& out = outcome ? *outcome : local;
  out = ProbeOutcome{};
  bool throughVirtualPath = virtualPath && virtualPath[0];
  out.tested = !SourceUnreadable(probe, object, out.cause, sizeof out.cause);
  if (out.tested) {
    AccessRequest request;
    InitAccessRequest(&request);
    CopyBounded(request.realm, probe.realm, sizeof request.realm);
    CopyBounded(request.user, probe.user, sizeof request.user);
    CopyBounded(request.address, probe.address, sizeof request.address);
    CopyBounded(request.hostName, probe.hostName, sizeof request.hostName);
    request.method = probe.methodCode;
    request.authenticated = 1;
    out.result = EvaluateObjectAccess(&request, object, throughVirtualPath ? virtualPath : nullptr,
                                      &out.kind);
    FreeAccessRequest(&request);
    if (out.result == kAccessUnreadable) {
      out.tested = false;
      DescribeUnreadable(out.kind, object, virtualPath, out.cause, sizeof out.cause);
    }
  }

  int used = throughVirtualPath
                 ? snprintf(line, size, "%s using %s on host %s of %s accessing %s (as virtual path %s):\t",
                            probe.user, probe.method, probe.address, probe.realm, object, virtualPath)
                 : snprintf(line, size, "%s using %s on host %s of %s accessing %s:\t", probe.user,
                            probe.method, probe.address, probe.realm, object);
  if (used < 0) used = 0;
  size_t at = static_cast<size_t>(used) < size ? static_cast<size_t>(used) : size - 1;
  if (!out.tested) {
    snprintf(line + at, size - at, "Not tested. (%s)", out.cause);
  } else if (out.result == kAccessAllowed) {
    snprintf(line + at, size - at, "Allowed.");
  } else {
    snprintf(line + at, size - at, "Denied. (in %s)", AclKindDisplayName(out.kind));
  }
}
