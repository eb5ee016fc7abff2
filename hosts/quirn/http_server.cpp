// The server on libmicrohttpd: the checks in order, then the document or listing.
#include "hosts/quirn/http_server.h"

#include <arpa/inet.h>
#include <gnutls/gnutls.h>
#include <limits.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/evaluate.h"
#include "aclcore/placement.h"
#include "aclcore/request_auth.h"
#include "config/config_snapshot.h"
#include "config/server_config_load.h"
#include "config/virtual_servers.h"
#include "hosts/quirn/connection_guard.h"
#include "hosts/quirn/framing.h"
#include "hosts/quirn/pages.h"
#include "hosts/quirn/request_target.h"
#include "hosts/quirn/url_map.h"
#include "hosts/quirn/validators.h"
#include "hosts/quirn/virtual_host.h"
#include "include/bounded.h"
#include "include/server_config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "realm/bauth.h"

struct server_host::RequestHeaders {
  MHD_Connection* connection;
};

namespace quirn {

// One request on its way through the checks. The helpers' context comes
// first, so the operations find the exchange from the context they get.
struct HttpServer::Exchange {
  RequestContext context;
  server_host::RequestHeaders headers;
  HttpServer* server = nullptr;
  MHD_Connection* connection = nullptr;
  const char* url = nullptr;
  const char* method = nullptr;
  const char* version = nullptr;
  const char* rawTarget = nullptr;  // the target as it arrived, in the library's buffer
  size_t rawTargetLength = 0;
  bool cleanTarget = false;  // it held no control character or space
  bool secure = false;       // over HTTPS
  std::string target;        // the target as sent, kept where a redirect to HTTPS may need it
  bool begun = false;   // the request's head has been handled
  bool close = false;   // the connection ends after the answer
  unsigned long long headBytes = 0;  // its headers', for the counters
  unsigned long long bodyBytes = 0;
  bool answered = false;
  bool answeredOnSocket = false;  // by RefuseBodyInFlight, not through the library
  int status = 0;
  unsigned long long sentBytes = 0;
};

namespace {

using Exchange = HttpServer::Exchange;
static_assert(std::is_standard_layout_v<Exchange>, "the exchange is found from its context, its first member");

Exchange* ExchangeOf(RequestContext* context) { return reinterpret_cast<Exchange*>(context); }

// The checks the request helpers call, against the snapshot the request
// is in.
bool CachedPasswordCheck(const char* realm, const char* user, const char* password) {
  const ServerSnapshot* snapshot = SnapshotHolder::Entered();
  return snapshot && snapshot->credentials->Check(realm, user, password);
}

bool SnapshotPasswordCheck(const char* realm, const char* user, const char* password) {
  const ServerSnapshot* snapshot = SnapshotHolder::Entered();
  return snapshot && bauth::VerifyRealmPassword(snapshot->realms.get(), realm, user, password);
}

bool SnapshotMembershipCheck(const char* realm, const char* group, const char* user) {
  const ServerSnapshot* snapshot = SnapshotHolder::Entered();
  return snapshot && snapshot->members->IsMember(realm, group, user);
}

void CountAnswer(Exchange* exchange, int status, unsigned long long bytes) {
  LiveCounters& counters = exchange->server->counters();
  counters.Add(QUIRN_COUNTER(requests), 1);
  counters.Add(QUIRN_COUNTER(bytesSent), static_cast<uint32_t>(bytes));
  counters.Add(QUIRN_COUNTER(bytesTotal), static_cast<uint32_t>(bytes));
  if (status == 404) counters.Add(QUIRN_COUNTER(notFoundErrors), 1);
  if (status == 401 || status == 403) counters.Add(QUIRN_COUNTER(accessDeniedErrors), 1);
  if (status == 301 || status == 302) counters.Add(QUIRN_COUNTER(redirects), 1);
}

MHD_Result AddResponseHeaderBytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<unsigned long long*>(cls) += strlen(key) + 2 + strlen(value) + 2;
  return MHD_YES;
}

// The bytes of the status line and headers the library sends before the
// body: the response's own headers (Date among them) and the ones it adds
// (Content-Length, Connection: close when the connection ends with it).
unsigned long long HeaderBytes(const Exchange* exchange, int status, MHD_Response* response,
                               unsigned long long length) {
  const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
  unsigned long long bytes = strlen("HTTP/1.1 ") + 3 + 1 + strlen(reason) + 2;
  MHD_get_response_headers(response, AddResponseHeaderBytes, &bytes);
  if (length == MHD_SIZE_UNKNOWN) {
    // Sent as it is made: in chunks to an HTTP/1.1 client, else until the close.
    if (strcmp(exchange->version, MHD_HTTP_VERSION_1_0) != 0) bytes += strlen("Transfer-Encoding: chunked\r\n");
  } else {
    bytes += strlen("Content-Length: \r\n") + std::to_string(length).size();
  }
  // An answer that ends the connection carries its own "Connection: close",
  // counted above. Else the library adds one when the client asks or speaks
  // HTTP/1.0 without asking to keep it; an HTTP/1.0 client that asks to
  // keep it is told so.
  if (exchange->close) return bytes + 2;
  const char* connection =
      MHD_lookup_connection_value(exchange->connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONNECTION);
  bool old = strcmp(exchange->version, MHD_HTTP_VERSION_1_0) == 0;
  bool keep = connection && strcasecmp(connection, "keep-alive") == 0;
  bool closes = (connection && strcasecmp(connection, "close") == 0) || (old && !keep);
  if (closes) bytes += strlen("Connection: close\r\n");
  else if (old) bytes += strlen("Connection: Keep-Alive\r\n");
  return bytes + 2;
}

// The Date header's value, made once a second by each thread: the
// library's own goes through gmtime, which takes the C library's one
// time-zone lock at every answer.
const char* DateNow() {
  thread_local time_t last = -1;
  thread_local char text[40];
  time_t now = time(nullptr);
  if (now != last) {
    snprintf(text, sizeof text, "%s", HttpDate(now).c_str());
    last = now;
  }
  return text;
}

// Queues the answer (once per request) and takes the response's reference.
// `length` is the body's (MHD_SIZE_UNKNOWN for one counted as it is made); a
// HEAD answer carries its length but not the body, nor does a 304
// (`withBody` false).
void Queue(Exchange* exchange, int status, MHD_Response* response, unsigned long long length, bool withBody = true) {
  if (!response) return;
  if (!exchange->answered) {
    bool head = strcmp(exchange->method, MHD_HTTP_METHOD_HEAD) == 0;
    exchange->answered = true;
    exchange->status = status;
    exchange->sentBytes = head || !withBody || length == MHD_SIZE_UNKNOWN ? 0 : length;
    if (exchange->close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_add_response_header(response, MHD_HTTP_HEADER_DATE, DateNow());
    MHD_queue_response(exchange->connection, static_cast<unsigned>(status), response);
    // Bytes Sent counts headers and bodies.
    CountAnswer(exchange, status, HeaderBytes(exchange, status, response, length) + exchange->sentBytes);
  }
  MHD_destroy_response(response);
}

// A header value with every control character left out, so nothing a
// configuration or ACL file holds can start a header of its own.
std::string HeaderValue(const char* text) {
  std::string value;
  for (const char* p = text; *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) value += *p;
  }
  return value;
}

void SendPage(Exchange* exchange, int status, const char* text, const char* headerName = nullptr,
              const char* headerValue = nullptr) {
  std::string page = StatusPage(status, text);
  MHD_Response* response =
      MHD_create_response_from_buffer(page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
  if (headerName && headerValue) MHD_add_response_header(response, headerName, HeaderValue(headerValue).c_str());
  Queue(exchange, status, response, page.size());
}

// The three operations the request helpers answer through.
void OpSendStatus(RequestContext* context, int status, int messageNumber, const char* extraHeaderValue) {
  SendPage(ExchangeOf(context), status, MessageText(messageNumber, status),
           extraHeaderValue ? MHD_HTTP_HEADER_WWW_AUTHENTICATE : nullptr, extraHeaderValue);
}

const char* OpGetRequestHeader(server_host::RequestHeaders* headers, const char* name) {
  return MHD_lookup_connection_value(headers->connection, MHD_HEADER_KIND, name);
}

void OpSendRedirect(RequestContext* context, const char* url) {
  SendPage(ExchangeOf(context), 302, "The document is elsewhere.", MHD_HTTP_HEADER_LOCATION, url);
}

constexpr server_host::RequestOperations kOperations = {OpSendStatus, OpGetRequestHeader, OpSendRedirect};

// The virtual server the Host header names (its port left out), else
// "Default"; -1 when neither exists.
int VirtualServerFor(const char* host) {
  return LookUpVirtualServer(VirtualServersInUse(), HostOfHeader(host).c_str(), true);
}

// Small documents go from memory, with the headers in one send; larger
// ones from the descriptor.
constexpr uint64_t kSmallDocument = 64 * 1024;

Conditions ConditionsOf(MHD_Connection* connection) {
  auto header = [connection](const char* name) { return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name); };
  Conditions c;
  c.ifMatch = header(MHD_HTTP_HEADER_IF_MATCH);
  c.ifNoneMatch = header(MHD_HTTP_HEADER_IF_NONE_MATCH);
  c.ifModifiedSince = header(MHD_HTTP_HEADER_IF_MODIFIED_SINCE);
  c.ifUnmodifiedSince = header(MHD_HTTP_HEADER_IF_UNMODIFIED_SINCE);
  c.range = header(MHD_HTTP_HEADER_RANGE);
  c.ifRange = header(MHD_HTTP_HEADER_IF_RANGE);
  return c;
}

ssize_t NoBody(void*, uint64_t, char*, size_t) { return MHD_CONTENT_READER_END_WITH_ERROR; }

void AddValidators(MHD_Response* response, const Validators& validators) {
  MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, validators.etag.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, validators.lastModified.c_str());
}

// `length` bytes of the document from `first`.
MHD_Response* DocumentBytes(Target* file, uint64_t first, uint64_t length) {
  if (length <= kSmallDocument) {
    char* data = static_cast<char*>(malloc(length ? length : 1));
    MHD_Response* response = nullptr;
    if (data && pread(file->fd, data, length, static_cast<off_t>(first)) == static_cast<ssize_t>(length)) {
      response = MHD_create_response_from_buffer(length, data, MHD_RESPMEM_MUST_FREE);
    }
    if (!response) free(data);
    return response;
  }
  MHD_Response* response = MHD_create_response_from_fd_at_offset64(length, file->fd, static_cast<int64_t>(first));
  if (response) file->Release();  // the response closes it
  return response;
}

// The document, once every check has let the request through: the
// conditions are asked only now, so that a 304 or 206 tells nothing to a
// client the ACLs turn away.
void SendFile(Exchange* exchange, Target* file) {
  uint64_t size = static_cast<uint64_t>(file->st.st_size);
  Validators validators = ValidatorsOf(file->st);
  Conditions conditions = ConditionsOf(exchange->connection);
  bool head = strcmp(exchange->method, MHD_HTTP_METHOD_HEAD) == 0;
  Precondition precondition = EvaluatePreconditions(conditions, validators);
  if (precondition == Precondition::kFailed) {
    SendPage(exchange, 412, MessageText(0, 412));
    return;
  }
  if (precondition == Precondition::kNotModified) {
    // The library sends a 304's head alone, with the length of the
    // response, which may only be the document's own.
    MHD_Response* response = MHD_create_response_from_callback(size, 1024, NoBody, nullptr, nullptr);
    if (response) AddValidators(response, validators);
    Queue(exchange, 304, response, size, false);
    return;
  }
  // Ranges are a GET's: a HEAD is told of the whole document.
  ByteRange range = head ? ByteRange{} : ChooseRange(conditions, validators, size, time(nullptr));
  if (range.kind == ByteRange::kUnsatisfiable) {
    SendPage(exchange, 416, MessageText(0, 416), MHD_HTTP_HEADER_CONTENT_RANGE, ("bytes */" + std::to_string(size)).c_str());
    return;
  }
  bool part = range.kind == ByteRange::kPart;
  uint64_t first = part ? range.first : 0;
  uint64_t length = part ? range.length : size;
  MHD_Response* response = DocumentBytes(file, first, length);
  if (!response) {
    SendPage(exchange, 500, MessageText(0, 500));
    return;
  }
  std::string name = file->drive.substr(file->drive.find_last_of('\\') + 1);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, MimeTypeOf(name).c_str());
  AddValidators(response, validators);
  MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
  if (part) {
    std::string bytes = "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(size);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE, bytes.c_str());
  }
  Queue(exchange, part ? 206 : 200, response, length);
}

// The methods a document or listing answers, and those the server knows.
constexpr char kDocumentMethods[] = "GET, HEAD, OPTIONS";
constexpr char kServerMethods[] = "GET, HEAD, POST, OPTIONS";

void SendAllowed(Exchange* exchange, const char* methods) {
  MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
  if (response) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, methods);
  Queue(exchange, 200, response, 0);
}

bool IsOptions(const char* method) { return strcmp(method, MHD_HTTP_METHOD_OPTIONS) == 0; }

// A listing read and sent a batch at a time, so that the page of a large
// directory never exists whole: one batch's names and a piece of the page
// at most.
constexpr size_t kListingBatch = 16384;

struct ListingStream {
  Exchange* exchange = nullptr;  // outlives the reading: it ends once the body is sent
  Base base;
  Target directory;
  uint32_t linkRule = 0;
  bool chunked = false;
  platform::FindBatches* batches = nullptr;
  std::vector<std::string> names;  // the batch being written
  size_t next = 0;
  std::string pending;  // written, not yet sent
  size_t offset = 0;
  bool done = false;
};

// The next name of the batch as a line of the page, when it may show.
void WriteListed(ListingStream* stream, const std::string& name) {
  platform::FindData data;
  if (!platform::FindBatchEntry(stream->batches, name, &data)) return;
  // Hidden and system files, ACL files and directories, the mark and links
  // the server would not follow never show.
  if (data.attributes & (platform::kAttrHidden | platform::kAttrSystem)) return;
  if (IsAclMachineryName(data.name)) return;
  if (!ListableEntry(stream->base, stream->directory, data.name, stream->linkRule)) return;
  ListingEntry entry;
  entry.name = data.name;
  entry.directory = (data.attributes & platform::kAttrDirectory) != 0;
  entry.size = data.size;
  AppendListingLine(entry, &stream->pending);
}

ssize_t ReadListing(void* cls, uint64_t, char* buffer, size_t max) {
  auto* stream = static_cast<ListingStream*>(cls);
  if (stream->offset == stream->pending.size()) {
    stream->pending.clear();
    stream->offset = 0;
    while (!stream->done && stream->pending.size() < max) {
      if (stream->next < stream->names.size()) {
        WriteListed(stream, stream->names[stream->next++]);
      } else if (!stream->batches || !platform::NextFindBatch(stream->batches, kListingBatch, &stream->names)) {
        stream->names = std::vector<std::string>();
        stream->pending += ListingTail();
        stream->done = true;
      } else {
        stream->next = 0;
      }
    }
    if (stream->pending.empty()) return MHD_CONTENT_READER_END_OF_STREAM;
  }
  size_t n = std::min(max, stream->pending.size() - stream->offset);
  memcpy(buffer, stream->pending.data() + stream->offset, n);
  stream->offset += n;
  // Bytes Sent counts the chunks' framing too ("%x\r\n", "\r\n"; the last chunk "0\r\n\r\n").
  char size[32];
  unsigned long long framing = stream->chunked ? snprintf(size, sizeof size, "%zx", n) + 4 : 0;
  if (stream->done && stream->offset == stream->pending.size() && stream->chunked) framing += 5;
  stream->exchange->sentBytes += n;
  LiveCounters& counters = stream->exchange->server->counters();
  counters.Add(QUIRN_COUNTER(bytesSent), static_cast<uint32_t>(n + framing));
  counters.Add(QUIRN_COUNTER(bytesTotal), static_cast<uint32_t>(n + framing));
  return static_cast<ssize_t>(n);
}

void FreeListing(void* cls) {
  auto* stream = static_cast<ListingStream*>(cls);
  platform::CloseFindBatches(stream->batches);
  delete stream;
  // A large directory's batches leave free room in this thread's heap,
  // which the allocator would otherwise keep.
  malloc_trim(0);
}

void SendListing(Exchange* exchange, const Base& base, Target* directory) {
  auto* stream = new ListingStream;
  stream->exchange = exchange;
  stream->base = base;
  stream->linkRule = ServerConfigInUse().followSymbolicLinks;
  stream->chunked = strcmp(exchange->version, MHD_HTTP_VERSION_1_0) != 0;
  stream->batches = platform::OpenFindBatches(directory->drive.c_str());
  stream->directory = std::move(*directory);
  stream->pending = ListingHead(exchange->url);
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, ReadListing, stream, FreeListing);
  if (!response) {
    FreeListing(stream);
    return;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
  Queue(exchange, 200, response, MHD_SIZE_UNKNOWN);
}

}  // namespace

// What a check decided: nothing (go on), or the page Handle sends.
struct HttpServer::Answer {
  int status = 0;            // 0: go on
  int messageNumber = 0;     // the request helpers' message (server_host.h); 0: by status
  const char* text = nullptr;  // the server's own text, where neither says it
  const char* headerName = nullptr;
  std::string headerValue;
  explicit operator bool() const { return status != 0; }
};

namespace {

using Answer = HttpServer::Answer;

Answer Page(int status, const char* text = nullptr, const char* headerName = nullptr,
            std::string headerValue = std::string()) {
  Answer answer;
  answer.status = status;
  answer.text = text;
  answer.headerName = headerName;
  answer.headerValue = std::move(headerValue);
  return answer;
}

Answer FromVerdict(const RequestVerdict& verdict) {
  Answer answer;
  answer.status = verdict.status;
  answer.messageNumber = verdict.messageNumber;
  if (verdict.status == kAccessRedirect) {
    answer.text = "The document is elsewhere.";
    answer.headerName = MHD_HTTP_HEADER_LOCATION;
    answer.headerValue = verdict.value;
  } else if (verdict.status == kAccessUnauthorized) {
    answer.headerName = MHD_HTTP_HEADER_WWW_AUTHENTICATE;
    answer.headerValue = verdict.value;
  }
  return answer;
}

void SendAnswer(Exchange* exchange, const Answer& answer) {
  const char* text = answer.text ? answer.text : MessageText(answer.messageNumber, answer.status);
  SendPage(exchange, answer.status, text, answer.headerName,
           answer.headerName ? answer.headerValue.c_str() : nullptr);
}

}  // namespace

// Where a request lands: its virtual server (or none) with what it serves.
struct HttpServer::Site {
  int server = -1;
  std::string root;  // ends with a backslash
  const char* defaultFile = "";
  bool browsing = false;
};

HttpServer::Site HttpServer::SiteOf(Exchange* exchange) {
  Site site;
  site.server = VirtualServerFor(MHD_lookup_connection_value(exchange->connection, MHD_HEADER_KIND, "Host"));
  const ServerConfig& config = ServerConfigInUse();
  site.root = site.server >= 0 ? VirtualServersInUse().servers[site.server].directory : config.documentDirectory;
  if (site.root.empty() || site.root.back() != '\\') site.root += '\\';
  site.defaultFile = site.server >= 0 ? VirtualServerDefaultFileName(site.server) : config.defaultFileName;
  site.browsing = site.server >= 0 ? VirtualServerBrowsingEnabled(site.server) : config.browsingEnabled;
  return site;
}

// The object the URL names, opened once; 404 for everything that may not
// be reached (see OpenTarget).
HttpServer::Answer HttpServer::Resolve(const Site& site, const char* urlPath, Base* base, Target* target) {
  std::string physical, baseDrive;
  if (!PhysicalPath(site.root.c_str(), urlPath, &physical, &baseDrive) ||
      !SnapshotHolder::Entered()->FindBase(baseDrive, base) ||
      !OpenTarget(*base, physical, ServerConfigInUse().followSymbolicLinks, target)) {
    return Page(404);
  }
  return Answer{};
}

// A directory's default document, when it has one the server may send: it
// takes the directory's place, behind its own File ACL (which honours the
// virtual server's Basic-authentication switch).
HttpServer::Answer HttpServer::DefaultDocument(RequestContext* context, const Site& site, const Base& base,
                                               Target* target) {
  if (!site.defaultFile[0] || IsAclMachineryName(site.defaultFile)) return Answer{};
  Target document;
  if (!OpenTarget(base, target->drive + site.defaultFile, ServerConfigInUse().followSymbolicLinks, &document) ||
      document.directory) {
    return Answer{};
  }
  RequestVerdict verdict;
  JudgeFileAcl(context, document.drive.c_str(), &verdict);
  *target = std::move(document);
  return FromVerdict(verdict);
}

// A directory without its default document is listed when browsing is on
// and it carries no NOBROWSE mark.
HttpServer::Answer HttpServer::Listing(const Site& site, const Target& directory) {
  char mark[kAclPathSize];
  bool marked = NoBrowseMarkPath(directory.drive.c_str(), mark, sizeof mark) && platform::FileExists(mark);
  if (!site.browsing || marked) return Page(403, "This directory cannot be listed.");
  return Answer{};
}

// Every check in the server's order; the first answer is the answer. With
// none, `target` is what to send: a file, or a directory to list.
HttpServer::Answer HttpServer::Check(Exchange* exchange, Base* base, Target* target) {
  RequestContext* context = &exchange->context;
  const char* url = exchange->url;
  // Credentials sent over plain HTTP are not even read: the client is
  // sent to HTTPS, where it may send them again.
  if (CredentialsOverHttpsOnly() && !exchange->secure &&
      MHD_lookup_connection_value(exchange->connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION)) {
    return HttpsRedirect(exchange);
  }
  bool wholeServer = IsOptions(exchange->method) && strcmp(url, "*") == 0;
  if (!wholeServer && !SafeUrlPath(url)) return Page(404);
  Site site = SiteOf(exchange);
  context->operations = &kOperations;
  context->virtualServer = site.server;
  CopyBounded(context->documentRoot, site.root.c_str(), sizeof context->documentRoot);
  context->method = MethodCodeOf(exchange->method);
  context->urlPath = url + 1;
  context->headers = &exchange->headers;

  RequestVerdict verdict;
  JudgeBasicCredentials(context, &verdict);
  if (verdict.status) return FromVerdict(verdict);
  JudgeServerAcls(context, &verdict);
  if (verdict.status) return FromVerdict(verdict);
  if (wholeServer) return Answer{};  // OPTIONS *: the server, not a document
  if (Answer answer = Resolve(site, context->urlPath, base, target)) return answer;

  if (target->directory && url[strlen(url) - 1] != '/') {
    return Page(301, "The directory is elsewhere.", MHD_HTTP_HEADER_LOCATION, EncodeUrlPath(std::string(url) + "/"));
  }
  JudgeObjectAcl(context, target->directory ? kAclBrowse : kAclFile, target->drive.c_str(), &verdict);
  if (verdict.status) return FromVerdict(verdict);
  if (target->directory) {
    if (Answer answer = DefaultDocument(context, site, *base, target)) return answer;
    if (target->directory) {
      if (Answer answer = Listing(site, *target)) return answer;
    }
  }
  if (context->method == kMethodPost) return Page(405, nullptr, MHD_HTTP_HEADER_ALLOW, kDocumentMethods);
  return Answer{};
}

bool HttpServer::CredentialsOverHttpsOnly() const {
  return securePort_ != 0 && basicHttpsOnly_.load(std::memory_order_relaxed);
}

namespace {

// A host name fit to stand in a Location: letters, digits, dots and
// hyphens, or an IPv6 literal in brackets.
bool PlainHost(const std::string& host) {
  if (host.empty() || host.size() > 255) return false;
  bool literal = host.front() == '[';
  if (literal && (host.size() < 3 || host.back() != ']')) return false;
  for (size_t i = literal ? 1 : 0; i < host.size() - (literal ? 1 : 0); ++i) {
    char c = host[i];
    bool ok = literal ? (isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')
                      : (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// The same URL over HTTPS (301), for a request that would carry Basic
// credentials over plain HTTP.
HttpServer::Answer HttpServer::HttpsRedirect(Exchange* exchange) {
  std::string host = HostOfHeader(MHD_lookup_connection_value(exchange->connection, MHD_HEADER_KIND, "Host"));
  if (!PlainHost(host)) {
    return Page(403, "This server takes user names and passwords over HTTPS only.");
  }
  std::string url = "https://" + host + (securePort_ == 443 ? "" : ":" + std::to_string(securePort_)) +
                    (exchange->target.empty() ? EncodeUrlPath(exchange->url) : exchange->target);
  return Page(301, "This document is to be asked for over HTTPS.", MHD_HTTP_HEADER_LOCATION, url);
}

// The document or listing an exchange asks for, once every check lets it through.
int HttpServer::Handle(Exchange* exchange) {
  Base base;
  Target target;
  Answer answer = Check(exchange, &base, &target);
  // A challenge over plain HTTP would have the password sent in the clear.
  if (answer.status == 401 && !exchange->secure && CredentialsOverHttpsOnly()) answer = HttpsRedirect(exchange);
  if (answer) SendAnswer(exchange, answer);
  else if (IsOptions(exchange->method)) SendAllowed(exchange, target.fd < 0 ? kServerMethods : kDocumentMethods);
  else if (target.directory) SendListing(exchange, base, &target);
  else SendFile(exchange, &target);
  return 0;
}

namespace {

// One walk over the head's fields: the framing's, and their bytes for the counters.
struct HeadFields {
  FramingFields framing;
  unsigned long long bytes = 0;
};

MHD_Result CollectHead(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* head = static_cast<HeadFields*>(cls);
  head->framing.Add(key, value);
  head->bytes += strlen(key) + (value ? strlen(value) : 0) + 4;
  return MHD_YES;
}

// Refuses a request whose framing is unsound or whose announced body is
// too large, before any of it is acted on; the connection ends after the
// answer, since what follows on it cannot be told apart.
void JudgeHead(HttpServer* server, MHD_Connection* connection, Exchange* exchange) {
  HeadFields fields;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHead, &fields);
  exchange->headBytes = fields.bytes;
  int fault = exchange->cleanTarget && WholeTarget(exchange->rawTarget, exchange->rawTargetLength, exchange->version)
                  ? fields.framing.Judge(exchange->version)
                  : 400;
  if (fault) {
    exchange->close = true;
    SendPage(exchange, fault, MessageText(0, fault));
    return;
  }
  const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (length && strtoull(length, nullptr, 10) > server->options().bodyLimit) {
    exchange->close = true;
    SendPage(exchange, 413, MessageText(0, 413));
  }
}

// A body sent in chunks past the limit is answered 413 at once. The library
// takes no answer in the middle of a body, so this one is written to the
// socket itself (over TLS, through its session), the connection's own
// thread being the only writer now; the library reads on for a while and
// then closes the connection.
void RefuseBodyInFlight(Exchange* exchange) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(exchange->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  if (!info) return;
  // Over TLS the answer goes as a record of the connection's own session:
  // the library reads nothing more of it and only closes it afterwards.
  const MHD_ConnectionInfo* tls = MHD_get_connection_info(exchange->connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  gnutls_session_t session = tls ? static_cast<gnutls_session_t>(tls->tls_session) : nullptr;
  std::string page = StatusPage(413, MessageText(0, 413));
  std::string head = std::string("HTTP/1.1 413 ") + ReasonPhrase(413) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
                     "\r\nConnection: close\r\n\r\n";
  std::string answer = head + page;
  int fd = info->connect_fd;
  if (session) {
    if (gnutls_record_send(session, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return;
    gnutls_bye(session, GNUTLS_SHUT_WR);
  } else {
    if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(answer.size())) return;
    shutdown(fd, SHUT_WR);
  }
  exchange->answered = true;
  exchange->answeredOnSocket = true;
  exchange->status = 413;
  exchange->sentBytes = answer.size();
  CountAnswer(exchange, 413, answer.size());
}

// What the server keeps of one connection (the library's socket context).
struct Connection {
  ConnectionGuard::Entry* guard = nullptr;
  bool secure = false;
  bool handshaken = false;  // the client's Finished has arrived
  std::string asked;        // the name the TLS client asked for
};

Connection* ConnectionOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

ConnectionGuard::Entry* GuardEntryOf(MHD_Connection* connection) {
  Connection* c = ConnectionOf(connection);
  return c ? c->guard : nullptr;
}

// The request line has arrived: the exchange starts here, with the target
// as the client sent it.
void* OnRequestLine(void* cls, const char* uri, MHD_Connection* connection) {
  static_cast<HttpServer*>(cls)->guard().HeadBegun(GuardEntryOf(connection));
  auto* exchange = new (std::nothrow) Exchange{};
  if (!exchange) return nullptr;
  exchange->server = static_cast<HttpServer*>(cls);
  exchange->connection = connection;
  exchange->rawTarget = uri;
  exchange->rawTargetLength = uri ? strlen(uri) : 0;
  exchange->cleanTarget = CleanTarget(uri, exchange->rawTargetLength);
  const MHD_ConnectionInfo* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  exchange->secure = tls && tls->tls_session;
  // The library decodes the target in place; a redirect to HTTPS repeats it as sent.
  if (!exchange->secure && exchange->cleanTarget && exchange->server->CredentialsOverHttpsOnly()) {
    exchange->target.assign(uri, exchange->rawTargetLength);
  }
  return exchange;
}

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* uploadData, size_t* uploadSize, void** state) {
  auto* server = static_cast<HttpServer*>(cls);
  auto* exchange = static_cast<Exchange*>(*state);
  if (!exchange) return MHD_NO;  // no memory for it
  if (!exchange->begun) {
    exchange->begun = true;
    server->guard().HeadComplete(GuardEntryOf(connection));
    exchange->headers.connection = connection;
    exchange->url = url;
    exchange->method = method;
    exchange->version = version;
    // From the start, so that a request refused at its head is logged with its client too.
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    ClientAddressText(peer ? peer->client_addr : nullptr, exchange->context.address, sizeof exchange->context.address);
    LiveCounters& counters = server->counters();
    counters.Add(QUIRN_COUNTER(currentRequests), 1);
    MethodCode code = MethodCodeOf(method);
    counters.Add(code == kMethodGet    ? QUIRN_COUNTER(getRequests)
                 : code == kMethodHead ? QUIRN_COUNTER(headRequests)
                 : code == kMethodPost ? QUIRN_COUNTER(postRequests)
                                       : QUIRN_COUNTER(otherRequests),
                 1);
    JudgeHead(server, connection, exchange);
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    // The body is not used; it is only counted and bounded.
    exchange->bodyBytes += *uploadSize;
    *uploadSize = 0;
    size_t limit = server->options().bodyLimit;
    if (exchange->bodyBytes <= limit) return MHD_YES;
    if (!exchange->answered) RefuseBodyInFlight(exchange);
    // What the client sends after the answer is read and dropped, up to as
    // much again as the limit (a lingering close): a close with its bytes
    // unread would reset the connection before the client read the answer.
    return exchange->answeredOnSocket && exchange->bodyBytes <= 2 * static_cast<unsigned long long>(limit) ? MHD_YES
                                                                                                             : MHD_NO;
  }
  // An answer written on the socket leaves nothing for the library to send.
  if (exchange->answered) return exchange->answeredOnSocket ? MHD_NO : MHD_YES;

  // Bytes of the request line, headers and body.
  unsigned long long received =
      strlen(method) + strlen(url) + strlen(version) + 4 + exchange->headBytes + exchange->bodyBytes;
  server->counters().Add(QUIRN_COUNTER(bytesReceived), static_cast<uint32_t>(received));
  server->counters().Add(QUIRN_COUNTER(bytesTotal), static_cast<uint32_t>(received));

  if (MethodCodeOf(method) == kMethodOther && !IsOptions(method)) {
    SendPage(exchange, 501, MessageText(0, 501), MHD_HTTP_HEADER_ALLOW, kServerMethods);
  } else {
    SnapshotScope snapshot(server->snapshots());
    server->Handle(exchange);
  }
  if (!exchange->answered) SendPage(exchange, 500, MessageText(0, 500));
  return MHD_YES;
}

void OnCompleted(void* cls, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
  auto* server = static_cast<HttpServer*>(cls);
  server->guard().Answered(GuardEntryOf(connection));
  auto* exchange = static_cast<Exchange*>(*state);
  if (!exchange) return;
  *state = nullptr;
  if (exchange->begun) {
    if (server->log().enabled() && exchange->answered) {
      const char* user = exchange->context.authenticated ? exchange->context.user : nullptr;
      server->log().Write(exchange->context.address, user, exchange->method, exchange->url, exchange->version,
                          exchange->status, exchange->sentBytes);
    }
    server_host::ReleaseRequestContext(&exchange->context);
    server->counters().Subtract(QUIRN_COUNTER(currentRequests), 1);
  }
  delete exchange;
}

// The handshake's progress, seen from GnuTLS: the session's pointer is
// the library's connection (its own callbacks find it so).
int OnHandshakeMessage(gnutls_session_t session, unsigned type, unsigned when, unsigned incoming, const gnutls_datum_t*) {
  if (!when || !incoming) return 0;
  Connection* c = ConnectionOf(static_cast<MHD_Connection*>(gnutls_session_get_ptr(session)));
  if (!c) return 0;
  if (type == GNUTLS_HANDSHAKE_CLIENT_HELLO) {
    char name[256];
    size_t size = sizeof name;
    unsigned kind = 0;
    if (gnutls_server_name_get(session, name, &size, &kind, 0) == GNUTLS_E_SUCCESS && kind == GNUTLS_NAME_DNS) {
      c->asked = name;
    }
  } else if (type == GNUTLS_HANDSHAKE_FINISHED) {
    c->handshaken = true;
  }
  return 0;
}

// A TLS connection that ends before its handshake did is a failure the
// administrator may want to see: a client that does not trust the
// certificate, one that offers only older versions of TLS, or one that
// speaks plain HTTP to the HTTPS port.
void NoteFailedHandshake(HttpServer* server, MHD_Connection* connection, const Connection& c) {
  if (!c.secure || c.handshaken) return;
  const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  char address[INET6_ADDRSTRLEN] = "";
  ClientAddressText(peer ? peer->client_addr : nullptr, address, sizeof address);
  std::string line = std::string("TLS handshake with ") + address + " did not complete";
  if (!c.asked.empty()) line += " (it asked for " + LogField(c.asked.c_str()) + ")";
  server->errors().Throttled(ErrorLog::kTlsFailure, line);
}

void OnConnection(void* cls, MHD_Connection* connection, void** state, MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<HttpServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr* address = peer ? peer->client_addr : nullptr;
    socklen_t length = !address ? 0 : address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    auto* c = new Connection;
    c->guard = fd ? server->guard().Opened(fd->connect_fd, address, length) : nullptr;
    const MHD_ConnectionInfo* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    auto session = tls ? static_cast<gnutls_session_t>(tls->tls_session) : nullptr;
    if (session && gnutls_session_get_ptr(session) == connection) {
      c->secure = true;
      gnutls_handshake_set_hook_function(session, GNUTLS_HANDSHAKE_ANY, GNUTLS_HOOK_POST, OnHandshakeMessage);
    }
    *state = c;
    server->ConnectionOpened();
  } else {
    auto* c = static_cast<Connection*>(*state);
    *state = nullptr;
    if (c) {
      server->guard().Closed(c->guard);
      NoteFailedHandshake(server, connection, *c);
      delete c;
    }
    server->ConnectionClosed();
  }
}

// Whether a client may connect at all: the guard's decision.
MHD_Result OnAccept(void* cls, const sockaddr* address, socklen_t length) {
  return static_cast<HttpServer*>(cls)->guard().Admit(address, length) ? MHD_YES : MHD_NO;
}

size_t OnUnescape(void*, MHD_Connection*, char* text) { return UnescapeUrl(text); }

}  // namespace

HttpServer::HttpServer(const ServerOptions& options) : options_(options) {
  ConnectionGuard::Events events;
  events.refused = [](void* self) { static_cast<HttpServer*>(self)->counters().Add(QUIRN_OWN_COUNTER(refusedConnections), 1); };
  events.dropped = [](void* self) { static_cast<HttpServer*>(self)->counters().Add(QUIRN_OWN_COUNTER(droppedConnections), 1); };
  events.refusedFrom = [](void* self, const sockaddr* address, socklen_t, const char* why) {
    char text[INET6_ADDRSTRLEN] = "";
    ClientAddressText(address, text, sizeof text);
    static_cast<HttpServer*>(self)->errors().Throttled(ErrorLog::kRefused,
                                                       std::string("refused a connection from ") + text + ": " + why);
  };
  events.context = this;
  guard_ = std::make_unique<ConnectionGuard>(ConnectionGuard::Limits{}, events);
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::LoadCertificates(std::string* error) {
  uint32_t grace = g_serverConfig.requestHeadTimeout + options_.connectionTimeoutSeconds;
  return certificates_.Load(grace, error);
}

bool HttpServer::Bind(std::string* error) {
  basicHttpsOnly_ = g_serverConfig.basicAuthenticationHttpsOnly;
  backlog_ = g_serverConfig.listenBacklog > 0 ? g_serverConfig.listenBacklog : 50;
  Listener plain;
  if (!BindListener(options_.listenAddress, options_.port >= 0 ? options_.port : g_serverConfig.port, backlog_, &plain,
                    error)) {
    return false;
  }
  listeners_.push_back(plain);
  int securePort = options_.tlsPort >= 0 ? options_.tlsPort : static_cast<int>(g_serverConfig.securePort);
  bool certificate = g_serverConfig.certificateFile[0] != '\0';
  if (!options_.tls || (!certificate && options_.tlsPort < 0) || (securePort == 0 && options_.tlsPort < 0)) return true;
  if (!certificate || !g_serverConfig.certificateKeyFile[0]) {
    *error = "HTTPS needs a certificate and its key: set CertificateFile and CertificateKeyFile below the Parameters key";
    return false;
  }
  if (!LoadCertificates(error)) return false;
  Listener secure;
  if (!BindListener(options_.listenAddress, securePort, backlog_, &secure, error)) {
    if (options_.tlsPort < 0) *error += " (the HTTPS port is SecurePortNo; --tls-port gives another)";
    return false;
  }
  secure.secure = true;
  listeners_.push_back(secure);
  securePort_ = secure.port;
  return true;
}

bool HttpServer::Adopt(std::vector<Listener> listeners, std::string* error) {
  listeners_ = std::move(listeners);
  inherited_ = true;
  basicHttpsOnly_ = g_serverConfig.basicAuthenticationHttpsOnly;
  for (const Listener& listener : listeners_) {
    if (!listener.secure || securePort_) continue;
    if (!g_serverConfig.certificateFile[0] || !g_serverConfig.certificateKeyFile[0]) {
      *error = "the socket on port " + std::to_string(listener.port) +
               " is for HTTPS, which needs CertificateFile and CertificateKeyFile below the Parameters key";
      return false;
    }
    if (!LoadCertificates(error)) return false;
    securePort_ = listener.port;
  }
  return true;
}

bool HttpServer::Start(std::string* error) {
  platform::Status s = counters_.Open();
  if (s != platform::kOk) {
    *error = "cannot create the counter block: error " + std::to_string(s);
    return false;
  }
  snapshots_.Publish(NewSnapshot());
  SetPasswordCheck(CachedPasswordCheck);
  SetMembershipCheck(SnapshotMembershipCheck);
  started_ = true;
  unsigned threads = options_.threads ? options_.threads : static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
  if (threads < 1) threads = 1;
  // As many connections as the file limit leaves room for, once raised;
  // the guard admits them. The library splits its own limit among its
  // threads, so each thread may hold them all and only the guard decides.
  slots_ = ConnectionSlots(kReservedFiles + 4 * threads * static_cast<uint32_t>(listeners_.size()));
  guard_->SetLimits(GuardLimits());
  guard_->Start();
  if (securePort_) certificates_.Activate();
  unsigned libraryLimit = slots_ > UINT32_MAX / 2 / threads ? UINT32_MAX / 2 : slots_ * threads;
  for (const Listener& listener : listeners_) {
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, listener.fd, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(threads), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(options_.connectionTimeoutSeconds), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(libraryLimit), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(options_.headerLimit), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(OnCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(OnConnection), this},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(OnUnescape), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(OnRequestLine), this},
    };
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO | MHD_USE_SUPPRESS_DATE_NO_CLOCK;
    if (listener.secure) {
      flags |= MHD_USE_TLS;
      options.push_back({MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&TlsCertificates::Retrieve)});
      options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    MHD_Daemon* daemon = MHD_start_daemon(flags, 0, OnAccept, this, OnRequest, this, MHD_OPTION_ARRAY, options.data(),
                                          MHD_OPTION_END);
    if (!daemon) {
      Stop();
      *error = std::string("the HTTP library could not start on the listening socket for ") + ListenerUrls(listener) +
               (listener.secure ? " (HTTPS)" : "");
      return false;
    }
    daemons_.push_back(daemon);
  }
  return true;
}

void HttpServer::Stop() {
  if (!daemons_.empty() || started_) {
    for (MHD_Daemon* daemon : daemons_) MHD_stop_daemon(daemon);
    daemons_.clear();
    guard_->Stop();
    certificates_.Deactivate();
    SetPasswordCheck(nullptr);
    SetMembershipCheck(nullptr);
    started_ = false;
  }
  for (Listener& listener : listeners_) {
    if (listener.fd >= 0) close(listener.fd);
    listener.fd = -1;
  }
  log_.Close();
}

std::unique_ptr<ServerSnapshot> HttpServer::NewSnapshot() {
  auto next = std::make_unique<ServerSnapshot>();
  next->config = SnapshotLoadedConfig();
  if (!next->config) next->config = std::make_unique<ConfigSnapshot>();
  next->realms = bauth::LoadedRealms();
  next->members = RealmMemberLists::Read();
  // Realms that cannot be read now leave the lists read before.
  if (!next->members) {
    const ServerSnapshot* current = snapshots_.current();
    next->members = current ? current->members : std::make_shared<const RealmMemberLists>();
  }
  next->credentials = std::make_unique<CredentialCache>(SnapshotPasswordCheck, options_.credentialTtlSeconds, 4096);
  // The directories requests may not leave, resolved once, here.
  std::vector<std::string> roots = {next->config->config.documentDirectory};
  const VirtualServerTable& servers = next->config->virtualServers;
  for (int i = 0; i < kMaxVirtualServers && servers.servers[i].name[0]; ++i) roots.emplace_back(servers.servers[i].directory);
  const VirtualPathTable& paths = next->config->virtualPaths;
  for (int i = 0; i < kMaxVirtualPaths && paths.paths[i].name[0]; ++i) roots.emplace_back(paths.paths[i].directory);
  char remote[platform::kMaxPath];
  const char* cursor = kRemoteManagementPath;
  if (MapVirtualPath(&cursor, remote, sizeof remote)) roots.emplace_back(remote);
  for (const std::string& root : roots) next->AddBase(root);
  return next;
}

void HttpServer::FlushCaches() {
  std::lock_guard<std::mutex> guard(reloadLock_);
  // The realms are read again too, so that a password changed in the realm
  // store counts from the flush on, as a changed ACL does. They are read
  // into the process's cache, which no request reads: requests read the
  // snapshot they are in.
  platform::RegKey parameters = 0;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, &parameters) == platform::kOk) {
    platform::ScopedRegKey closer(parameters);
    bauth::LoadRealms(parameters);
  }
  snapshots_.Publish(NewSnapshot());
  FlushAclCache();
  counters_.Add(QUIRN_COUNTER(aclCacheFlushes), 1);
  counters_.PublishMine();
}

ConnectionGuard::Limits HttpServer::GuardLimits() const {
  ConnectionGuard::Limits limits;
  limits.slots = slots_;
  limits.perAddress = g_serverConfig.maxConnectionsPerAddress;
  limits.headSeconds = g_serverConfig.requestHeadTimeout;
  limits.idleSeconds = options_.connectionTimeoutSeconds;
  return limits;
}

bool HttpServer::ApplyLogging(std::string* error) {
  // Closed first: a log kept open would go on in the old directory.
  log_.Close();
  if (!g_serverConfig.loggingEnabled) return true;
  return log_.Open(g_serverConfig.logDirectory, g_serverConfig.logPeriod, error);
}

std::string HttpServer::Reload() {
  std::lock_guard<std::mutex> guard(reloadLock_);
  LoadServerConfig();
  guard_->SetLimits(GuardLimits());
  SetAclCacheLimit(g_serverConfig.aclCacheLimit);
  basicHttpsOnly_ = g_serverConfig.basicAuthenticationHttpsOnly;
  std::string kept = ReloadCertificates();
  snapshots_.Publish(NewSnapshot());
  FlushAclCache();
  // Everything else is read per request; the listening sockets are made once.
  std::string restart;
  auto wait = [&restart](const std::string& what) { restart += (restart.empty() ? "" : ", ") + what; };
  for (const Listener& listener : listeners_) {
    if (inherited_) break;  // the service manager's
    uint32_t setting = listener.secure ? g_serverConfig.securePort : g_serverConfig.port;
    bool given = listener.secure ? options_.tlsPort >= 0 : options_.port >= 0;
    if (!given && setting != listener.port) {
      wait(std::string(listener.secure ? "SecurePortNo " : "PortNo ") + std::to_string(setting) + " (serving on " +
           std::to_string(listener.port) + ")");
    }
  }
  bool httpsWanted = g_serverConfig.securePort && g_serverConfig.certificateFile[0] && g_serverConfig.certificateKeyFile[0];
  if (!securePort_ && !inherited_ && options_.tls && httpsWanted) wait("HTTPS on SecurePortNo " + std::to_string(g_serverConfig.securePort));
  int backlog = g_serverConfig.listenBacklog > 0 ? g_serverConfig.listenBacklog : 50;
  if (!inherited_ && backlog != backlog_)
    wait("MaxListenBacklog " + std::to_string(backlog) + " (listening with " + std::to_string(backlog_) + ")");
  std::string logError;
  bool logged = ApplyLogging(&logError);
  std::string errorLogError;
  bool errorLogged = errors_.Open(g_serverConfig.logDirectory, &errorLogError);

  std::string outcome = restart.empty() ? "applied every setting" : "applied every setting but " + restart +
                                                                        ", which take effect at a restart";
  if (!kept.empty()) outcome += "; " + kept;
  if (!logged) outcome += "; not logging requests: " + logError;
  if (!errorLogged) outcome += "; no error log: " + errorLogError;
  return outcome;
}

// The certificates are read again with the configuration; one that cannot
// be used leaves the ones in use. A server started without HTTPS needs a
// restart to take it up, as a new port does.
std::string HttpServer::ReloadCertificates() {
  if (!securePort_) return std::string();
  std::string error;
  if (!g_serverConfig.certificateFile[0] || !g_serverConfig.certificateKeyFile[0]) {
    error = "CertificateFile or CertificateKeyFile is no longer set";
  } else if (LoadCertificates(&error)) {
    return std::string();
  }
  return "kept the certificates in use: " + error;
}

void HttpServer::ReopenLogs() {
  log_.Reopen();
  errors_.Reopen();
  errors_.Write("opened the logs again (SIGUSR1)");
}

void HttpServer::ConnectionOpened() {
  uint32_t now = __atomic_add_fetch(&connections_, 1, __ATOMIC_RELAXED);
  counters_.Add(QUIRN_COUNTER(connections), 1);
  counters_.Add(QUIRN_COUNTER(currentConnections), 1);
  counters_.Raise(QUIRN_COUNTER(maximumConnections), now);
}

void HttpServer::ConnectionClosed() {
  __atomic_sub_fetch(&connections_, 1, __ATOMIC_RELAXED);
  counters_.Subtract(QUIRN_COUNTER(currentConnections), 1);
  // What the connection did is in the block once it ends.
  counters_.PublishMine();
}

}  // namespace quirn
