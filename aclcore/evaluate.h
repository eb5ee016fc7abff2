// Access evaluation: whether a request may have an object, by the ACL files
// beside it. The same engine serves the server's request threads (through
// the ACL cache, aclcore/acl_cache.h) and the editor's Test Access dialog
// (without it).
//
// Entries are matched in file order against an AccessRequest; the first
// full match decides for the current user, and a 401 says that some other
// identity could be let in. The kinds are consulted in the order Global,
// Virtual Path, then the object's own Browse or File ACL; the first answer
// other than 200 is the answer. A missing ACL file never restricts; one
// that exists but cannot be read gives 404. Object paths are taken in their
// normal form (platform::NormalizePath: "C:/www/a.htm" is C:\www\a.htm);
// one for which no ACL path can be built is refused with 403, never
// allowed, since an ACL may lie where it cannot be named.
#pragma once
#include <cstddef>

#include "include/access.h"
#include "include/acl.h"
#include "include/acl_kind.h"

constexpr size_t kRequestRealmSize = 33;     // 32 characters
constexpr size_t kRequestUserSize = 65;      // 64
constexpr size_t kRequestAddressSize = 46;   // a dotted IPv4 address, or an IPv6 one in text
constexpr size_t kRequestHostNameSize = 256; // 255
constexpr int kRequestAliasSlots = 64;       // 63 names and the end marker

// One request as evaluation sees it. The caller fills realm, user, address,
// method and authenticated, and may leave the host name empty: the first
// name pattern met looks it up (once per request) through the host-name
// cache, filling the host name and aliases, which then stay for the later
// entries and files of the same request. The alias texts belong to the
// request: FreeAccessRequest releases them.
struct AccessRequest {
  char realm[kRequestRealmSize];
  char user[kRequestUserSize];      // empty when the client gave none
  char address[kRequestAddressSize];
  char hostName[kRequestHostNameSize];
  char* aliases[kRequestAliasSlots];  // null-ended
  MethodCode method;
  int authenticated;  // the user's password was verified
  int hostLookedUp;   // the host-name cache was asked for this request
};

// An empty request: every text empty, no aliases, method 0, not
// authenticated.
void InitAccessRequest(AccessRequest* request);
// Frees the alias texts (the request stays usable, with no aliases).
void FreeAccessRequest(AccessRequest* request);

// The result of matching one entry; the first failing check gives it.
enum EntryMatch {
  MethodMismatch = 1,  // the entry's method does not cover the request's
  UserMismatch = 2,    // method, realm and host apply; the user or group does not
  HostMismatch = 3,    // the entry's host pattern does not cover the client
  RealmMismatch = 4,   // the entry's realm does not cover the request's
  FullMatch = 5,
};

// Method, realm, host, then user or group. A host made only of digits,
// dots and "*" is an address pattern; any other is a name pattern, which
// needs the client's host name (looked up when empty). Group membership is
// the realm store's IsRealmGroupMember in the entry's realm (or the check
// put in its place).
EntryMatch MatchAclEntry(const AclEntry* entry, AccessRequest* request);

// How evaluation asks whether a user is a member of a group: the realm
// store's IsRealmGroupMember, unless the server puts its own in place, with
// the same answers from what it read at its last flush; null restores it.
// Set before requests are served.
using MembershipCheck = bool (*)(const char* realm, const char* group, const char* user);
void SetMembershipCheck(MembershipCheck check);

// The address pattern `pattern` against the dotted address `address`: "*"
// matches everything, else four parts (at most 3 characters each) compare
// as text, "*" matching any part. The patterns are dotted IPv4, so an IPv6
// address (one with a colon) matches "*" alone.
bool MatchAddressPattern(const char* pattern, const char* address);
// The name pattern against a host name: "*" matches everything; "*.S"
// matches a name that ends in "." and S after at least one label; any
// other pattern must equal the name. Case is ignored.
bool MatchNamePattern(const char* pattern, const char* hostName);

// 200, 401 or 403 for the entries of `file` (an empty list gives 403).
AccessResult EvaluateAclFile(const AclFile* file, AccessRequest* request);

// What EvaluateAclPath gives when there is no ACL file at the path; callers
// read it as 200.
constexpr int kNoAclFile = 0;

// Reads the ACL file at `path` (never through the cache), evaluates it and
// frees it: kNoAclFile when no file exists there, 404 when it cannot be
// read, else EvaluateAclFile's result.
int EvaluateAclPath(const char* path, AccessRequest* request);

// The Global ACL of `directory` (directory\$QUIRN$.GAC); 200 when there is
// none, 403 when its path cannot be built.
AccessResult EvaluateGlobalAcl(const char* directory, AccessRequest* request);

// The virtual path named by the first segment of the URL path at *cursor
// (up to the first "/" or the end, at most 126 characters): its directory
// into `directory` (of `size` bytes), with a backslash appended when a "/"
// followed the segment, and *cursor moved past the segment and its "/".
// "~rsm" (any case) is the remote management directory, %SystemRoot% and
// "\system32\rsm"; any other segment is looked up among the loaded virtual
// paths, ignoring case. False (nothing changed) for a longer or unknown
// segment, or a directory that does not fit.
constexpr size_t kMaxVirtualSegment = 126;
constexpr char kRemoteManagementPath[] = "~rsm";
bool MapVirtualPath(const char** cursor, char* directory, size_t size);

// The Virtual Path ACL of the directory that the URL path's first segment
// maps to (directory\$QUIRN$.VAC); 200 when the segment maps to none or
// there is no such file; 403 when the ACL path cannot be built.
AccessResult EvaluateVirtualPathAcl(const char* urlPath, AccessRequest* request);

// The Test Access dialog's evaluation of one object (the request counts as
// authenticated): the Global ACL of the object path itself, the Virtual
// Path ACL of `virtualPathName` (when given and beginning with "~"), then
// the Browse ACL of a directory (one whose attributes say directory or
// cannot be read) or the File ACL of a file; a file named with a final
// separator is that file, never a directory. An empty path, or one that
// cannot be normalised, is refused (403, kind File). 200, 401, 403 or
// 404; *kind (may be null) is the kind whose ACL decided, or the object's
// own kind when everything allowed.
AccessResult EvaluateObjectAccess(AccessRequest* request, const char* objectPath,
                                  const char* virtualPathName, AclKind* kind);

// The server's first two steps for a request: the Global ACL of the
// virtual server's document root, then, when the virtual path table is
// loaded and the URL path begins with "~", its Virtual Path ACL. Read
// afresh each time, never cached.
AccessResult EvaluateServerAcls(const char* documentRoot, const char* urlPath,
                                AccessRequest* request);

// The server's third step: the object's own ACL through the cache. An
// object that is empty or ends with a backslash is a directory (its Browse
// ACL), else a file (its File ACL). 200 when that file does not exist; 403
// when its path cannot be built (an empty object among them); 404
// when the cache gives nothing; a 200 from a file with a "Redirect-to" URL
// becomes 302 and the URL (at most 260 characters) goes to `redirect` (of
// `redirectSize` bytes; may be null).
// A path that ends with a separator but names a file is refused (403): a
// file is never judged as a directory.
constexpr size_t kRedirectUrlSize = 261;
AccessResult EvaluateObjectAcl(const char* object, AccessRequest* request, char* redirect,
                               size_t redirectSize);
// The same for a caller that has opened the object and knows what it is:
// `kind` (kAclBrowse or kAclFile) says which ACL is its own, whatever the
// path's last character (a File ACL of a path that ends with a separator,
// or any other kind, is refused with 403).
AccessResult EvaluateObjectAclAs(AclKind kind, const char* object, AccessRequest* request,
                                 char* redirect, size_t redirectSize);

// The three steps in order; *kind (may be null) tells which decided.
AccessResult EvaluateServerAccess(const char* documentRoot, const char* urlPath,
                                  const char* object, AccessRequest* request, char* redirect,
                                  size_t redirectSize, AclKind* kind);

// The server's Browse or File ACL at `path`, acquired from the cache
// (ReleaseCachedAcl once done with it) when its file exists: a change to a
// cached file counts from the next flush (or its eviction), its removal at
// once. Else null, with *absent set when no file is there and clear when it
// is there but cannot be had.
AclFile* AcquireObjectAcl(const char* path, bool* absent);

// True when an ACL file may exist at `path`: false only when the path is
// known to be absent (2 or 3); any other failure counts as present, so that
// it ends up as unreadable rather than as no restriction.
bool AclFileMayExist(const char* path);
