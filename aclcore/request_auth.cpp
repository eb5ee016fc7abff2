// The request helpers: Basic credentials and the ACL steps, as verdicts or sent answers.
#include "aclcore/request_auth.h"

#include <atomic>
#include <cstring>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_text.h"
#include "aclcore/evaluate.h"
#include "aclcore/hostname_cache.h"
#include "aclcore/placement.h"
#include "config/virtual_paths.h"
#include "config/virtual_servers.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/paths.h"
#include "realm/bauth.h"

using aclcore::IsBlank;
using server_host::kMessageForbidden;
using server_host::kMessageUnauthorized;
using server_host::kMessageUnreadable;

namespace {

constexpr size_t kCredentialsCopySize = 256;  // 255 characters of the header
constexpr size_t kVirtualNameSize = 128;      // 127 characters

// Evaluation works on an AccessRequest; the looked-up host name and the
// alias texts move back into the context afterwards, so later checks of
// the same request do not look up again.
class ContextRequest {
 public:
  explicit ContextRequest(RequestContext* context) : context_(context) {
    InitAccessRequest(&request_);
    CopyBounded(request_.realm, context->realm, sizeof request_.realm);
    CopyBounded(request_.user, context->user, sizeof request_.user);
    CopyBounded(request_.address, context->address, sizeof request_.address);
    CopyBounded(request_.hostName, context->hostName, sizeof request_.hostName);
    static_assert(kRequestAliasSlots == server_host::kContextAliasSlots);
    memcpy(request_.aliases, context->aliases, sizeof request_.aliases);
    memset(context->aliases, 0, sizeof context->aliases);
    request_.method = context->method;
    request_.authenticated = context->authenticated;
    request_.hostLookedUp = context->hostLookedUp;
  }
  ~ContextRequest() {
    CopyBounded(context_->hostName, request_.hostName, sizeof context_->hostName);
    memcpy(context_->aliases, request_.aliases, sizeof context_->aliases);
    context_->hostLookedUp = request_.hostLookedUp;
  }
  ContextRequest(const ContextRequest&) = delete;
  ContextRequest& operator=(const ContextRequest&) = delete;

  AccessRequest* get() { return &request_; }

 private:
  RequestContext* context_;
  AccessRequest request_;
};

void ClearVerdict(RequestVerdict* verdict) {
  verdict->status = 0;
  verdict->messageNumber = 0;
  verdict->value[0] = '\0';
}

// The verdict for what evaluation answered: 401 with the challenge, 403 and
// 404 with their messages, 302 with `redirect`; anything else goes on.
void JudgeResult(RequestContext* context, int result, const char* redirect,
                 RequestVerdict* verdict) {
  ClearVerdict(verdict);
  switch (result) {
    case kAccessRedirect:
      verdict->status = kAccessRedirect;
      CopyBounded(verdict->value, redirect ? redirect : "", kRedirectUrlSize);
      break;
    case kAccessUnauthorized:
      verdict->status = kAccessUnauthorized;
      verdict->messageNumber = kMessageUnauthorized;
      FormatChallenge(context->realm, verdict->value, kChallengeSize);
      break;
    case kAccessForbidden:
      verdict->status = kAccessForbidden;
      verdict->messageNumber = kMessageForbidden;
      break;
    case kAccessUnreadable:
      verdict->status = kAccessUnreadable;
      verdict->messageNumber = kMessageUnreadable;
      break;
    default:
      break;
  }
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Scrubs a copy of credentials before its buffer goes.
void Wipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

// Copies `length` characters of `text`, cut to the field; false when cut.
std::atomic<PasswordCheck> g_passwordCheck{nullptr};

bool CopyField(char* out, size_t size, const char* text, size_t length) {
  aclcore::CopyCut(out, size, text, length);
  return length < size;
}

}  // namespace

namespace server_host {

void ReleaseRequestContext(RequestContext* context) {
  FreeHostAliases(context->aliases);
  Wipe(context->password, sizeof context->password);
}

}  // namespace server_host

int DecodeBase64InPlace(char* text) {
  size_t length = strlen(text);
  size_t data = length;
  while (data > 0 && text[data - 1] == '=' && length - data < 2) --data;
  // Padding only completes the last group of four.
  if (data < length && length % 4 != 0) return -1;
  if (data % 4 == 1) return -1;
  for (size_t i = 0; i < data; ++i) {
    if (Base64Value(text[i]) < 0) return -1;
  }
  size_t out = 0;
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < data; ++i) {
    bits = (bits << 6) | static_cast<uint32_t>(Base64Value(text[i]));
    held += 6;
    if (held >= 8) {
      held -= 8;
      char byte = static_cast<char>((bits >> held) & 0xFF);
      if (byte == '\0') {
        Wipe(text, length);
        return -1;
      }
      text[out++] = byte;  // never overtakes the reading position
    }
  }
  text[out] = '\0';
  return static_cast<int>(out);
}

void FormatChallenge(const char* realm, char* out, size_t size) {
  if (size == 0) return;
  static const char kHead[] = "Basic realm=\"";
  size_t limit = size - 1;  // characters
  if (limit < sizeof kHead) {  // no room for head and closing quote
    out[0] = '\0';
    return;
  }
  memcpy(out, kHead, sizeof kHead - 1);
  size_t n = sizeof kHead - 1;
  for (const char* p = realm ? realm : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;  // line ends and other controls
    bool escape = c == '"' || c == '\\';
    size_t need = escape ? 2 : 1;
    if (n + need + 1 > limit) break;  // keep room for the closing quote
    if (escape) out[n++] = '\\';
    out[n++] = static_cast<char>(c);
  }
  out[n++] = '"';
  out[n] = '\0';
}

void SendChallenge(RequestContext* context) {
  RequestVerdict verdict;
  JudgeResult(context, kAccessUnauthorized, nullptr, &verdict);
  SendVerdict(context, verdict);
}

int ReadBasicCredentials(RequestContext* context) {
  RequestVerdict verdict;
  JudgeBasicCredentials(context, &verdict);
  return SendVerdict(context, verdict);
}

void JudgeBasicCredentials(RequestContext* context, RequestVerdict* verdict) {
  ClearVerdict(verdict);
  CopyBounded(context->realm, VirtualServerRealmName(context->virtualServer),
              sizeof context->realm);
  context->user[0] = '\0';
  Wipe(context->password, sizeof context->password);
  context->scheme[0] = '\0';
  context->authenticated = 0;

  const char* header = context->operations->GetRequestHeader(context->headers, "Authorization");
  if (!header || header[0] == '\0') return;

  char copy[kCredentialsCopySize];
  CopyBounded(copy, header, sizeof copy);
  char* p = copy;
  while (IsBlank(*p)) ++p;
  char* word = p;
  while (*p && !IsBlank(*p)) ++p;
  if (static_cast<size_t>(p - word) != 5 || !EqualNoCase(std::string_view(word, 5), "Basic")) {
    Wipe(copy, sizeof copy);
    JudgeResult(context, kAccessUnauthorized, nullptr, verdict);
    return;
  }
  CopyBounded(context->scheme, "Basic", sizeof context->scheme);

  while (IsBlank(*p)) ++p;
  char* encoded = p;
  while (*p && !IsBlank(*p)) ++p;
  *p = '\0';
  if (DecodeBase64InPlace(encoded) < 0) {
    Wipe(copy, sizeof copy);
    return;
  }

  const char* colon = strchr(encoded, ':');
  size_t userLength = colon ? static_cast<size_t>(colon - encoded) : strlen(encoded);
  bool fits = CopyField(context->user, sizeof context->user, encoded, userLength);
  if (colon) {
    size_t length = strlen(colon + 1);
    CopyField(context->password, sizeof context->password, colon + 1, length);
    fits = server_host::BasicPasswordFits(length) && fits;
  }
  Wipe(copy, sizeof copy);
  // A user or password cut to its field would be verified as another one.
  PasswordCheck check = g_passwordCheck.load();
  if (!check) check = bauth::VerifyRealmPassword;
  context->authenticated = fits && check(context->realm, context->user, context->password) ? 1 : 0;
}

void SetPasswordCheck(PasswordCheck check) { g_passwordCheck = check; }

int SendVerdict(RequestContext* context, const RequestVerdict& verdict) {
  switch (verdict.status) {
    case 0:
      return 0;
    case kAccessRedirect:
      context->operations->SendRedirect(context, verdict.value);
      return 1;
    default:
      context->operations->SendStatus(context, verdict.status, verdict.messageNumber,
                                      verdict.value[0] ? verdict.value : nullptr);
      return 1;
  }
}

void JudgeServerAcls(RequestContext* context, RequestVerdict* verdict) {
  AccessResult result;
  {
    ContextRequest request(context);
    result = EvaluateServerAcls(context->documentRoot, context->urlPath, request.get());
  }
  JudgeResult(context, result, nullptr, verdict);
}

int CheckServerAcls(RequestContext* context) {
  RequestVerdict verdict;
  JudgeServerAcls(context, &verdict);
  return SendVerdict(context, verdict);
}

void JudgeObjectAcl(RequestContext* context, AclKind kind, const char* object,
                    RequestVerdict* verdict) {
  char redirect[kRedirectUrlSize];
  AccessResult result;
  {
    ContextRequest request(context);
    result = EvaluateObjectAclAs(kind, object, request.get(), redirect, sizeof redirect);
  }
  JudgeResult(context, result, redirect, verdict);
}

int CheckObjectAcl(RequestContext* context, const char* path) {
  char redirect[kRedirectUrlSize];
  AccessResult result;
  {
    ContextRequest request(context);
    result = EvaluateObjectAcl(path ? path : "", request.get(), redirect, sizeof redirect);
  }
  RequestVerdict verdict;
  JudgeResult(context, result, redirect, &verdict);
  return SendVerdict(context, verdict);
}

void JudgeFileAcl(RequestContext* context, const char* path, RequestVerdict* verdict) {
  // A path without an ACL name may still have an ACL: refused, not let by.
  char object[kAclPathSize];
  if (!path || platform::NormalizePath(path, object, sizeof object) != 0) {
    JudgeResult(context, kAccessForbidden, nullptr, verdict);
    return;
  }
  ClearVerdict(verdict);
  size_t length = strlen(object);
  if (length == 3 && object[1] == ':') return;  // a drive's root has no parent to hold one
  if (object[length - 1] == '\\') object[length - 1] = '\0';

  char aclPath[kAclPathSize];
  if (!AclFilePath(kAclFile, object, aclPath, sizeof aclPath)) {
    JudgeResult(context, kAccessForbidden, nullptr, verdict);
    return;
  }
  bool absent = false;
  AclFile* file = AcquireObjectAcl(aclPath, &absent);
  if (absent) return;

  int result = kAccessAllowed;
  char redirect[kRedirectUrlSize] = "";
  bool evaluate = VirtualServerBasicAuthenticationEnabled(context->virtualServer);
  if (!file) {
    // A File ACL that is there but cannot be had refuses, as it does
    // everywhere else; without Basic authentication only its redirect
    // would have counted.
    if (evaluate) result = kAccessUnreadable;
  } else {
    if (evaluate) {
      ContextRequest request(context);
      result = EvaluateAclFile(file, request.get());
    }
    if (result == kAccessAllowed && file->redirect[0] != '\0') {
      result = kAccessRedirect;
      CopyBounded(redirect, file->redirect, sizeof redirect);
    }
    ReleaseCachedAcl();
  }
  JudgeResult(context, result, redirect, verdict);
}

int CheckFileAcl(RequestContext* context, const char* path, AccessResult* refusal) {
  if (refusal) *refusal = static_cast<AccessResult>(0);
  RequestVerdict verdict;
  JudgeFileAcl(context, path, &verdict);
  if (verdict.status == kAccessForbidden || verdict.status == kAccessUnreadable) {
    if (refusal) *refusal = static_cast<AccessResult>(verdict.status);
    return 1;
  }
  return SendVerdict(context, verdict);
}

void AnswerFileAclRefusal(RequestContext* context, AccessResult refusal) {
  if (refusal != kAccessForbidden && refusal != kAccessUnreadable) return;
  RequestVerdict verdict;
  JudgeResult(context, refusal, nullptr, &verdict);
  SendVerdict(context, verdict);
}

int ToVirtualPathForm(const char* virtualPathName, const char* path, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = '\0';
  if (!virtualPathName || !path) {
    if (path) CopyBounded(out, path, size);
    return 0;
  }
  if (EqualNoCase(virtualPathName, kRemoteManagementPath)) {
    CopyBounded(out, virtualPathName, size);
    AppendBounded(out, "\\", size);
    return 1;
  }
  const char* directory = VirtualPathDirectory(virtualPathName);
  if (directory && StartsWithNoCase(path, directory)) {
    const char* rest = path + strlen(directory);
    CopyBounded(out, virtualPathName, size);
    if (rest[0] != '\\') AppendBounded(out, "\\", size);
    AppendBounded(out, rest, size);
    return 1;
  }
  CopyBounded(out, path, size);
  return 0;
}

bool IsVirtualPathName(const char* name) {
  if (!name) return false;
  char full[kVirtualNameSize];
  full[0] = '\0';
  if (name[0] != '~') AppendBounded(full, "~", sizeof full);
  AppendBounded(full, name, sizeof full);
  return FindVirtualPath(full) >= 0;
}
