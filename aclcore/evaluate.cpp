// Access evaluation: the Global, Virtual Path and object ACLs of a request, first match deciding.
#include "aclcore/evaluate.h"

#include <atomic>
#include <cstring>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_file.h"
#include "aclcore/acl_text.h"
#include "aclcore/hostname_cache.h"
#include "aclcore/placement.h"
#include "config/virtual_paths.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/resolver.h"
#include "realm/realm_store.h"

namespace {

bool IsStar(const char* text) { return text[0] == '*' && text[1] == '\0'; }

bool IsAddressPattern(const char* host) {
  for (const char* p = host; *p; ++p) {
    if (!(*p >= '0' && *p <= '9') && *p != '.' && *p != '*') return false;
  }
  return true;
}

// The length of the part at `p`: up to the next dot or the end, at most 3
// characters.
size_t PartLength(const char* p) {
  size_t n = 0;
  while (n < 3 && p[n] && p[n] != '.') ++n;
  return n;
}

// Fills the request's host name (and aliases) from its address, once per
// request.
void LookUpClientName(AccessRequest* request) {
  if (request->hostLookedUp) return;
  request->hostLookedUp = 1;
  uint8_t address[4];
  if (!platform::ParseDottedAddress(request->address, address)) return;
  FreeAccessRequest(request);
  LookupHostName(address, platform::kInetAddressLength, platform::kAddressFamilyInet,
                 request->hostName, sizeof request->hostName, request->aliases,
                 kRequestAliasSlots);
}

int Unrestricted(int result) { return result == kNoAclFile ? kAccessAllowed : result; }

std::atomic<MembershipCheck> membershipCheck{nullptr};

// The server names a directory by a final separator.
AclKind ServerObjectKind(const char* object) {
  size_t length = object ? strlen(object) : 0;
  bool directory = length == 0 || object[length - 1] == '\\' || object[length - 1] == '/';
  return directory ? kAclBrowse : kAclFile;
}

}  // namespace

void InitAccessRequest(AccessRequest* request) {
  memset(request, 0, sizeof *request);
  request->method = kMethodOther;
}

void FreeAccessRequest(AccessRequest* request) { FreeHostAliases(request->aliases); }

bool MatchAddressPattern(const char* pattern, const char* address) {
  if (IsStar(pattern)) return true;
  if (strchr(address, ':')) return false;
  for (int i = 0; i < 4; ++i) {
    size_t want = PartLength(pattern);
    size_t have = PartLength(address);
    bool any = want == 1 && pattern[0] == '*';
    if (!any && (want != have || memcmp(pattern, address, want) != 0)) return false;
    pattern += want;
    address += have;
    if (*pattern == '.') ++pattern;
    if (*address == '.') ++address;
  }
  return true;
}

bool MatchNamePattern(const char* pattern, const char* hostName) {
  if (IsStar(pattern)) return true;
  if (pattern[0] == '*') {
    const char* suffix = pattern + 2;  // pattern is at least "*x"
    for (const char* p = hostName;;) {
      p = strchr(p, '.');
      if (!p) return false;
      ++p;
      if (EqualNoCase(p, suffix)) return true;
    }
  }
  return EqualNoCase(pattern, hostName);
}

EntryMatch MatchAclEntry(const AclEntry* entry, AccessRequest* request) {
  if (!IsStar(entry->method) && MethodCodeOf(entry->method) != request->method) {
    return MethodMismatch;
  }
  if (!IsStar(entry->realm) && !EqualNoCase(entry->realm, request->realm)) {
    return RealmMismatch;
  }
  if (IsAddressPattern(entry->host)) {
    if (!MatchAddressPattern(entry->host, request->address)) return HostMismatch;
  } else {
    if (request->hostName[0] == '\0') LookUpClientName(request);
    if (request->hostName[0] == '\0') return HostMismatch;
    if (!MatchNamePattern(entry->host, request->hostName)) return HostMismatch;
  }

  if (!entry->group) {
    if (IsStar(entry->name)) return FullMatch;
    if (!request->authenticated) return UserMismatch;
    if (entry->name[0] == '+' && entry->name[1] == '\0') return FullMatch;
    // An empty name matches no user.
    if (entry->name[0] != '\0' && EqualNoCase(entry->name, request->user)) return FullMatch;
    return UserMismatch;
  }
  if (!request->authenticated) return UserMismatch;
  // Membership is asked in the entry's realm, so "*" names none.
  if (IsStar(entry->realm) || entry->name[0] == '\0' || request->user[0] == '\0') {
    return UserMismatch;
  }
  MembershipCheck check = membershipCheck.load(std::memory_order_relaxed);
  if (!check) check = IsRealmGroupMember;
  return check(entry->realm, entry->name, request->user) ? FullMatch : UserMismatch;
}

void SetMembershipCheck(MembershipCheck check) { membershipCheck.store(check); }

AccessResult EvaluateAclFile(const AclFile* file, AccessRequest* request) {
  bool challenge = false;
  const AclEntry* reject = nullptr;
  for (const AclEntry* entry = file->entries; entry; entry = entry->next) {
    EntryMatch match = MatchAclEntry(entry, request);
    if (match == FullMatch) {
      if (entry->allow) return kAccessAllowed;
      reject = entry;
      break;
    }
    if (match == UserMismatch && entry->allow) challenge = true;
  }
  if (!reject) return challenge ? kAccessUnauthorized : kAccessForbidden;
  if (challenge) return kAccessUnauthorized;

  // Refused by `reject`: would an Allow entry after it let someone in?
  if (!reject->group && IsStar(reject->name)) return kAccessForbidden;
  for (const AclEntry* entry = reject->next; entry; entry = entry->next) {
    EntryMatch match = MatchAclEntry(entry, request);
    if (match == MethodMismatch || match == HostMismatch || match == RealmMismatch) continue;
    if (entry->allow) return kAccessUnauthorized;
    if (!entry->group && IsStar(entry->name) && match == FullMatch) return kAccessForbidden;
  }
  return kAccessForbidden;
}

bool AclFileMayExist(const char* path) {
  if (platform::FileExists(path)) return true;
  platform::Status error = platform::LastError();
  return error != platform::kFileNotFound && error != platform::kPathNotFound;
}

AclFile* AcquireObjectAcl(const char* path, bool* absent) {
  // Whether the file exists is asked first, as ever: a cached ACL whose
  // file is gone restricts nothing. A watched folder tells it without a
  // system call; a cached file is then taken without one.
  bool exists = false;
  *absent = platform::KnownPresence(path, &exists) ? !exists : !AclFileMayExist(path);
  return *absent ? nullptr : AcquireCachedAcl(path);
}

int EvaluateAclPath(const char* path, AccessRequest* request) {
  if (!AclFileMayExist(path)) return kNoAclFile;
  AclFile* file = ReadAclFile(path);
  if (!file) return kAccessUnreadable;
  AccessResult result = EvaluateAclFile(file, request);
  FreeAclFile(file);
  return result;
}

AccessResult EvaluateGlobalAcl(const char* directory, AccessRequest* request) {
  char path[kAclPathSize];
  if (!NormalAclFilePath(kAclGlobal, directory, path, sizeof path)) return kAccessForbidden;
  return static_cast<AccessResult>(Unrestricted(EvaluateAclPath(path, request)));
}

bool MapVirtualPath(const char** cursor, char* directory, size_t size) {
  const char* start = *cursor;
  const char* end = start;
  while (*end && *end != '/') ++end;
  size_t length = static_cast<size_t>(end - start);
  if (length > kMaxVirtualSegment || size == 0) return false;
  char segment[kMaxVirtualSegment + 1];
  memcpy(segment, start, length);
  segment[length] = '\0';

  char mapped[kAclPathSize * 2];
  if (EqualNoCase(segment, kRemoteManagementPath)) {
    uint32_t n = platform::GetEnvironmentVariable("SystemRoot", mapped, sizeof mapped);
    if (n == 0 || n >= sizeof mapped) return false;
    AppendBounded(mapped, "\\system32\\rsm", sizeof mapped);
  } else {
    const char* found = VirtualPathDirectory(segment);
    if (!found) return false;
    CopyBounded(mapped, found, sizeof mapped);
  }
  bool slash = *end == '/';
  if (slash) AppendBounded(mapped, "\\", sizeof mapped);
  if (!CopyBounded(directory, mapped, size)) return false;
  *cursor = slash ? end + 1 : end;
  return true;
}

AccessResult EvaluateVirtualPathAcl(const char* urlPath, AccessRequest* request) {
  const char* cursor = urlPath;
  char directory[kAclPathSize + 1];
  if (!MapVirtualPath(&cursor, directory, sizeof directory)) return kAccessAllowed;
  char path[kAclPathSize];
  if (!NormalAclFilePath(kAclVirtualPath, directory, path, sizeof path)) return kAccessForbidden;
  return static_cast<AccessResult>(Unrestricted(EvaluateAclPath(path, request)));
}

AccessResult EvaluateObjectAccess(AccessRequest* request, const char* objectPath,
                                  const char* virtualPathName, AclKind* kind) {
  request->authenticated = 1;
  auto decided = [kind](AclKind which, AccessResult result) {
    if (kind) *kind = which;
    return result;
  };
  char object[kAclPathSize];
  if (platform::NormalizePath(objectPath, object, sizeof object) != 0) {
    return decided(kAclFile, kAccessForbidden);
  }
  AccessResult result = EvaluateGlobalAcl(object, request);
  if (result != kAccessAllowed) return decided(kAclGlobal, result);
  if (virtualPathName && virtualPathName[0] == '~') {
    result = EvaluateVirtualPathAcl(virtualPathName, request);
    if (result != kAccessAllowed) return decided(kAclVirtualPath, result);
  }

  uint32_t attributes = platform::GetFileAttributes(object);
  size_t length = strlen(object);
  if (attributes == platform::kInvalidAttributes && platform::LastError() == platform::kDirectoryName &&
      length > 3 && object[length - 1] == '\\') {
    // "C:\www\a.htm\" names the file a.htm as a directory: it is judged as
    // that file, never as a directory without a Browse ACL.
    object[length - 1] = '\0';
    attributes = platform::GetFileAttributes(object);
  }
  bool directory = attributes == platform::kInvalidAttributes ||
                   (attributes & platform::kAttrDirectory) != 0;
  AclKind which = directory ? kAclBrowse : kAclFile;
  char path[kAclPathSize];
  if (!AclFilePath(which, object, path, sizeof path)) return decided(which, kAccessForbidden);
  if (!directory) {
    // Without a "$QUIRN$.ACL" folder beside it the file has no File ACL.
    char folder[kAclPathSize];
    if (AclFolderPath(kAclFile, object, folder) && !AclFileMayExist(folder)) return decided(which, kAccessAllowed);
  }
  return decided(which, static_cast<AccessResult>(Unrestricted(EvaluateAclPath(path, request))));
}

AccessResult EvaluateServerAcls(const char* documentRoot, const char* urlPath,
                                AccessRequest* request) {
  AccessResult result = EvaluateGlobalAcl(documentRoot, request);
  if (result != kAccessAllowed) return result;
  if (VirtualPathsInUse().loaded && urlPath && urlPath[0] == '~') {
    return EvaluateVirtualPathAcl(urlPath, request);
  }
  return kAccessAllowed;
}

AccessResult EvaluateObjectAcl(const char* object, AccessRequest* request, char* redirect,
                               size_t redirectSize) {
  char normal[kAclPathSize];
  if (platform::NormalizePath(object, normal, sizeof normal) != 0) {
    if (redirect && redirectSize > 0) redirect[0] = '\0';
    return kAccessForbidden;
  }
  AclKind kind = ServerObjectKind(normal);
  // A final separator on a file does not make it a directory without a
  // Browse ACL: the path names nothing, and is refused.
  if (kind == kAclBrowse && platform::GetFileAttributes(normal) == platform::kInvalidAttributes &&
      platform::LastError() == platform::kDirectoryName) {
    if (redirect && redirectSize > 0) redirect[0] = '\0';
    return kAccessForbidden;
  }
  return EvaluateObjectAclAs(kind, normal, request, redirect, redirectSize);
}

AccessResult EvaluateObjectAclAs(AclKind kind, const char* object, AccessRequest* request,
                                 char* redirect, size_t redirectSize) {
  if (redirect && redirectSize > 0) redirect[0] = '\0';
  char path[kAclPathSize];
  if ((kind != kAclBrowse && kind != kAclFile) || !object ||
      !NormalAclFilePath(kind, object, path, sizeof path)) {
    return kAccessForbidden;
  }
  bool absent = false;
  AclFile* file = AcquireObjectAcl(path, &absent);
  if (!file) return absent ? kAccessAllowed : kAccessUnreadable;
  AccessResult result = EvaluateAclFile(file, request);
  if (result == kAccessAllowed && file->redirect[0] != '\0') {
    result = kAccessRedirect;
    if (redirect && redirectSize > 0) {
      CopyBounded(redirect, file->redirect, redirectSize < kRedirectUrlSize ? redirectSize
                                                                           : kRedirectUrlSize);
    }
  }
  ReleaseCachedAcl();
  return result;
}

AccessResult EvaluateServerAccess(const char* documentRoot, const char* urlPath,
                                  const char* object, AccessRequest* request, char* redirect,
                                  size_t redirectSize, AclKind* kind) {
  if (redirect && redirectSize > 0) redirect[0] = '\0';
  AccessResult result = EvaluateGlobalAcl(documentRoot, request);
  if (result != kAccessAllowed) {
    if (kind) *kind = kAclGlobal;
    return result;
  }
  if (VirtualPathsInUse().loaded && urlPath && urlPath[0] == '~') {
    result = EvaluateVirtualPathAcl(urlPath, request);
    if (result != kAccessAllowed) {
      if (kind) *kind = kAclVirtualPath;
      return result;
    }
  }
  if (kind) *kind = ServerObjectKind(object);
  return EvaluateObjectAcl(object, request, redirect, redirectSize);
}
