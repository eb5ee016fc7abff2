// Test Access: the question the editor's Test Access dialog and the acltest
// tool put to the engine. Both check the fields, resolve the client, find
// the virtual path, evaluate and word the result line here, so that they
// can never disagree.
//
//   AccessProbe probe;
//   ProbeFault fault = PrepareAccessProbe("GET", kMethodGet, realm, user, host, &probe);
//   if (fault != ProbeFault::kNone) -> ProbeFaultText(fault)
//   if (ResolveProbeHost(host, &probe) != 0) -> FormatResolveFailure(...)
//   FindProbeVirtualPath(object, useVirtualPath, name, sizeof name);
//   ProbeOutcome outcome;
//   RunAccessProbe(probe, object, name, line, sizeof line, &outcome);
#pragma once
#include <cstddef>

#include "include/access.h"
#include "include/acl_kind.h"
#include "platform/status.h"

constexpr size_t kProbeRealmSize = 33;      // 32 characters
constexpr size_t kProbeUserSize = 65;       // 64
constexpr size_t kProbeMethodSize = 11;     // 10
constexpr size_t kProbeHostSize = 257;      // 256, as typed
constexpr size_t kProbeAddressSize = 16;    // a dotted IPv4 address
constexpr size_t kProbeHostNameSize = 256;  // 255
constexpr size_t kProbeVirtualPathSize = 128;
// Holds the longest line the fields above and a 259-character path make.
constexpr size_t kProbeLineSize = 1024;

// One test: who asks, how and from where. The request built from it counts
// as authenticated.
struct AccessProbe {
  char realm[kProbeRealmSize];
  char user[kProbeUserSize];
  char method[kProbeMethodSize];  // the method's text, as the line shows it
  MethodCode methodCode;
  char address[kProbeAddressSize];     // set by ResolveProbeHost
  char hostName[kProbeHostNameSize];   // set by ResolveProbeHost; may stay empty
};

// What is wrong with the fields, in the order they are checked.
enum class ProbeFault {
  kNone,
  kMethod,        // "Please select a method"
  kRealm,         // "Please enter a valid Realm name"
  kUser,          // "Please enter a valid User/Group name"
  kHost,          // "Please enter a valid host name"
  kHostWildcard,  // "Wildcards are not allowed in a Host name for Access Control testing"
};
const char* ProbeFaultText(ProbeFault fault);

// Checks the fields and fills `probe` (address and host name empty): a
// method code other than GET, HEAD or POST (or an empty method text), an
// empty realm, user or host, or a host with "*" or "?" is refused. Realm
// and user are cut at their first blank (a field that is empty once cut is
// refused too) and, like the method text, to their limits.
ProbeFault PrepareAccessProbe(const char* methodText, MethodCode methodCode, const char* realm,
                              const char* user, const char* host, AccessProbe* probe);

// Resolves the client as a Windows Sockets client would: a dotted
// address stays the address and its name is looked up in reverse (none is
// fine, the name stays empty); a name is looked up forward, kept as the
// host name, and its first address becomes the address. 0, or the
// resolver's error (11004 also for a name without an address).
platform::Status ResolveProbeHost(const char* host, AccessProbe* probe);

// The message for a failed ResolveProbeHost: "%s is an unknown host name,
// error is %d" for 11004, else "%s is not a valid address or host name,
// error is %d" (the host as typed, the error number).
void FormatResolveFailure(const char* host, platform::Status error, char* out, size_t size);

// This computer's host name, or "localhost" when it has none.
void ProbeDefaultHost(char* out, size_t size);

// Loads the virtual path table from the server's configuration key, as the
// dialog does when it opens. False when VirtualPathMap cannot be opened
// (the table then stays as it was).
bool LoadProbeVirtualPaths();

// The virtual path an object is tested as, into `out` (empty for none):
// with `useVirtualPath`, the first virtual path of the loaded table whose
// directory occurs in the object path or in its universal name (a path on
// a network share), ignoring case; then, whatever `useVirtualPath` says,
// "~rsm" for an object path that contains the remote management directory
// (the system directory and "\RSM"), ignoring case.
void FindProbeVirtualPath(const char* object, bool useVirtualPath, char* out, size_t size);

// What a test came to. Not tested when something the answer depends on
// cannot be read here (a verdict from what could not be read would be made
// up): the registry, the realm (its key or its module), an ACL file on the
// way, or an object named as a directory that is a file.
constexpr size_t kProbeCauseSize = 512;
struct ProbeOutcome {
  bool tested = false;
  AccessResult result = kAccessForbidden;  // when tested
  AclKind kind = kAclFile;                 // the deciding kind (when tested, or the unreadable ACL's)
  char cause[kProbeCauseSize] = "";        // when not tested
};

// Evaluates `object` (through `virtualPath` when not empty) and writes the
// result line into `line`: "%s using %s on host %s of %s accessing %s:\t"
// (with " (as virtual path %s)" before the colon when one applies), then
// "Allowed." for 200, "Denied. (in " and the deciding kind's display name
// and ")" for a refusal, or "Not tested. (" and the cause and ")".
// `outcome` may be null.
void RunAccessProbe(const AccessProbe& probe, const char* object, const char* virtualPath,
                    char* line, size_t size, ProbeOutcome* outcome);
