// The request helpers of the server library: what the web server calls for
// each HTTP request to read the client's Basic credentials and to turn the
// answers of access evaluation into a challenge, a refusal, a redirect or
// permission to go on. They answer through the three operations the server
// supplies (include/server_host.h) and take no lock of their own.
//
// Who answers a refusal of CheckFileAcl: the caller. The helper sends the
// challenge and the redirect itself, but for 403 and 404 it only gives 1
// and tells which through its `refusal` out; the caller then either
// answers (AnswerFileAclRefusal sends the same statuses CheckObjectAcl
// does) or, where the check only decides whether to offer a file, leaves
// it out silently.
#pragma once
#include <cstddef>

#include "include/access.h"
#include "include/acl_kind.h"
#include "include/server_host.h"

namespace server_host {

constexpr size_t kContextDocumentRootSize = 261;  // 260 characters
constexpr size_t kContextAddressSize = 46;        // a dotted IPv4 address, or an IPv6 one in text
constexpr size_t kContextHostNameSize = 256;
constexpr int kContextAliasSlots = 64;            // 63 names and the end marker
constexpr size_t kContextRealmSize = 33;          // 32 characters
constexpr size_t kContextUserSize = 65;           // 64
constexpr size_t kContextPasswordSize = 33;       // 32
constexpr size_t kContextSchemeSize = 32;         // 31

// The longest password Basic authentication hands to the password check:
// the request's password field. A longer one is cut to the field and so
// never authenticated; the realm tool refuses to store one, and its verify
// answers as the server does.
constexpr size_t kBasicPasswordLimit = kContextPasswordSize - 1;  // 32 characters
constexpr bool BasicPasswordFits(size_t length) { return length <= kBasicPasswordLimit; }

// One request, owned by the server. The fields below are those the helpers
// read or write; the server fills operations, virtualServer, documentRoot,
// address, method, urlPath and headers, and leaves the rest empty (zeroed).
// Host name and aliases are filled by evaluation when an ACL entry needs
// them; ReleaseRequestContext frees the aliases and wipes the password.
struct RequestContext {
  const RequestOperations* operations;
  int virtualServer;  // index in the virtual server table; negative: none
  char documentRoot[kContextDocumentRootSize];  // where the server's Global ACL lies
  char address[kContextAddressSize];
  char hostName[kContextHostNameSize];
  char* aliases[kContextAliasSlots];  // null-ended, owned by the context
  int hostLookedUp;                   // the host-name cache was asked already
  MethodCode method;
  const char* urlPath;  // without its leading slash; a virtual path begins with "~"
  char realm[kContextRealmSize];
  char user[kContextUserSize];
  char password[kContextPasswordSize];
  char scheme[kContextSchemeSize];
  int authenticated;
  RequestHeaders* headers;
};

// Frees the aliases and clears the password.
void ReleaseRequestContext(RequestContext* context);

}  // namespace server_host

using server_host::RequestContext;

// Sets the realm to the virtual server's realm name (empty without one) and
// reads the "Authorization" header: none or empty leaves user and password
// empty and the request unauthenticated. A first word other than "Basic"
// (any case) is answered with the challenge at once (1). Otherwise the
// second word is decoded from Base64 and split at its first colon into user
// (64 characters) and password (32; none without a colon); the request is
// authenticated when the realm cache verifies them. Credentials that do not
// decode leave user and password empty; a user or password longer than its
// field is cut and never authenticated. 1 when the request has been
// answered, else 0.
int ReadBasicCredentials(RequestContext* context);

// The password check ReadBasicCredentials asks: the realm cache's
// VerifyRealmPassword, unless the server puts its own in front of it (a
// cache of verified credentials); null restores it. Set before requests
// are served.
using PasswordCheck = bool (*)(const char* realm, const char* user, const char* password);
void SetPasswordCheck(PasswordCheck check);

// Answers with 401 and the challenge `Basic realm="<realm>"`, at most 127
// characters. The realm cannot leave its quotes: a quote or backslash in it
// is escaped with a backslash, line ends and other control characters are
// dropped, and the closing quote is always kept.
void SendChallenge(RequestContext* context);
constexpr size_t kChallengeSize = 128;
// The challenge text for `realm` into `out` (of kChallengeSize bytes).
void FormatChallenge(const char* realm, char* out, size_t size);

// The Global and Virtual Path steps: 0 when allowed; otherwise the request
// is answered (401 challenge, 403 with message 1015, 404 with 1006) and 1.
int CheckServerAcls(RequestContext* context);

// The object's own ACL (Browse for a path that is empty or ends with a
// backslash, else File) through the cache: 0 when the request may go on;
// otherwise it is answered (redirect, challenge, 403 or 404) and 1.
int CheckObjectAcl(RequestContext* context, const char* path);

// The File ACL of `path` (a trailing backslash is left out, so a directory
// is checked by the File ACL of its name in its parent's "$QUIRN$.ACL"),
// honouring the virtual server's Basic-authentication switch: with it off
// the file is not evaluated and only its redirect counts. 0 to go on. 1
// when a redirect or the challenge has been sent, or when access is
// refused: then nothing is sent and *refusal (may be null) says 403 or 404
// (404 also when the file exists but the cache gives nothing, unless Basic
// authentication is off, and 403 when no ACL path can be built for `path`,
// a drive's root apart: it has no parent to hold one). *refusal is 0 in the
// other cases.
int CheckFileAcl(RequestContext* context, const char* path, AccessResult* refusal = nullptr);

// Answers a refusal of CheckFileAcl: 403 with message 1015, 404 with 1006.
void AnswerFileAclRefusal(RequestContext* context, AccessResult refusal);

// The same checks for a server that sends its answers itself: each fills a
// verdict instead of calling the operations, and the helpers above are
// these plus SendVerdict. A server that has resolved the object hands its
// kind in, so that the ACL checked is the ACL of what it opened.
constexpr size_t kVerdictValueSize = 261;  // a redirect URL (260) or a challenge
struct RequestVerdict {
  int status;         // 0: go on; else 302, 401, 403 or 404
  int messageNumber;  // with 401, 403 and 404: kMessageUnauthorized, -Forbidden, -Unreadable
  char value[kVerdictValueSize];  // 302: the URL; 401: the challenge; else empty
};
// ReadBasicCredentials: 401 and the challenge for a scheme other than Basic.
void JudgeBasicCredentials(RequestContext* context, RequestVerdict* verdict);
// CheckServerAcls.
void JudgeServerAcls(RequestContext* context, RequestVerdict* verdict);
// CheckObjectAcl for an object the caller has opened: `kind` is kAclBrowse
// for a directory, kAclFile for a file (EvaluateObjectAclAs).
void JudgeObjectAcl(RequestContext* context, AclKind kind, const char* object,
                    RequestVerdict* verdict);
// CheckFileAcl, with its refusals (403, 404) in the verdict like the rest.
void JudgeFileAcl(RequestContext* context, const char* path, RequestVerdict* verdict);
// Sends a verdict through the context's operations: 1 when it answered
// (any status but 0), else 0.
int SendVerdict(RequestContext* context, const RequestVerdict& verdict);

// Rewrites a physical path below a virtual path's directory in the virtual
// form: "~rsm" (any case) gives "~rsm\"; a known virtual path whose
// directory begins `path` (ignoring case) gives the name, a backslash
// unless the rest begins with one, and the rest. 1 when rewritten, 0 when
// `path` was copied unchanged. The output (of `size` bytes) is cut to fit.
int ToVirtualPathForm(const char* virtualPathName, const char* path, char* out, size_t size);

// True when `name` ("~" put in front when missing; 127 characters at most)
// names a loaded virtual path, ignoring case.
bool IsVirtualPathName(const char* name);

// Decodes standard Base64 (A-Z a-z 0-9 + /, "=" only as the padding of the
// last group, which may also be left out) in place and terminates it after
// the decoded bytes. The length decoded, or -1 for any other character,
// misplaced padding, a stray last character, or decoded bytes holding a NUL
// (the text is then not to be used).
int DecodeBase64InPlace(char* text);
