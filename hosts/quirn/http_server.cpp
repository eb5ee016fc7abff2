// The server on libmicrohttpd: the checks in order, then the document or listing.
#include "hosts/quirn/http_server.h"

#include <arpa/inet.h>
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
  bool begun = false;   // the request's head has been handled
  bool close = false;   // the connection ends after the answer
  unsigned long long bodyBytes = 0;
  bool answered = false;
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
// body: the response's own headers and the ones it adds (Date,
// Content-Length, Connection: close when the connection ends with it).
unsigned long long HeaderBytes(const Exchange* exchange, int status, MHD_Response* response,
                               unsigned long long length) {
  const char* reason = MHD_get_reason_phrase_for(static_cast<unsigned>(status));
  unsigned long long bytes = strlen("HTTP/1.1 ") + 3 + 1 + strlen(reason) + 2;
  MHD_get_response_headers(response, AddResponseHeaderBytes, &bytes);
  bytes += strlen("Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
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

// Queues the answer (once per request) and takes the response's reference.
// `length` is the body's (MHD_SIZE_UNKNOWN for one counted as it is made); a
// HEAD answer carries its length but not the body.
void Queue(Exchange* exchange, int status, MHD_Response* response, unsigned long long length) {
  if (!response) return;
  if (!exchange->answered) {
    bool head = strcmp(exchange->method, MHD_HTTP_METHOD_HEAD) == 0;
    exchange->answered = true;
    exchange->status = status;
    exchange->sentBytes = head || length == MHD_SIZE_UNKNOWN ? 0 : length;
    if (exchange->close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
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
  std::string name = host ? host : "";
  if (!name.empty() && name[0] != '[') name = name.substr(0, name.find(':'));
  return LookUpVirtualServer(VirtualServersInUse(), name.c_str(), true);
}

// Small documents go from memory, with the headers in one send; larger
// ones from the descriptor.
constexpr off_t kSmallDocument = 64 * 1024;

void SendFile(Exchange* exchange, Target* file) {
  uint64_t size = static_cast<uint64_t>(file->st.st_size);
  MHD_Response* response = nullptr;
  if (file->st.st_size <= kSmallDocument) {
    char* data = static_cast<char*>(malloc(size ? size : 1));
    if (data && pread(file->fd, data, size, 0) == static_cast<ssize_t>(size)) {
      response = MHD_create_response_from_buffer(size, data, MHD_RESPMEM_MUST_FREE);
    }
    if (!response) free(data);
  } else {
    response = MHD_create_response_from_fd64(size, file->fd);
    if (response) file->Release();  // the response closes it
  }
  if (!response) {
    SendPage(exchange, 500, MessageText(0, 500));
    return;
  }
  std::string name = file->drive.substr(file->drive.find_last_of('\\') + 1);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, MimeTypeOf(name).c_str());
  Queue(exchange, 200, response, size);
}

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

// Bytes of the request line and headers, for the counters.
MHD_Result AddHeaderBytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<unsigned long long*>(cls) += strlen(key) + (value ? strlen(value) : 0) + 4;
  return MHD_YES;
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
  if (!SafeUrlPath(url)) return Page(404);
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
  if (context->method == kMethodPost) return Page(405, nullptr, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  return Answer{};
}

// The document or listing an exchange asks for, once every check lets it through.
int HttpServer::Handle(Exchange* exchange) {
  Base base;
  Target target;
  Answer answer = Check(exchange, &base, &target);
  if (answer) SendAnswer(exchange, answer);
  else if (target.directory) SendListing(exchange, base, &target);
  else SendFile(exchange, &target);
  return 0;
}

namespace {

MHD_Result CollectFraming(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<FramingFields*>(cls)->Add(key, value);
  return MHD_YES;
}

// Refuses a request whose framing is unsound or whose announced body is
// too large, before any of it is acted on; the connection ends after the
// answer, since what follows on it cannot be told apart.
void JudgeHead(HttpServer* server, MHD_Connection* connection, Exchange* exchange) {
  FramingFields fields;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectFraming, &fields);
  int fault = exchange->cleanTarget && WholeTarget(exchange->rawTarget, exchange->rawTargetLength, exchange->version)
                  ? fields.Judge(exchange->version)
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
// socket itself, the connection's own thread being the only writer now;
// the library then closes the connection.
void RefuseBodyInFlight(Exchange* exchange) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(exchange->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  // Over TLS the bytes would have to go through the library: the
  // connection is only closed.
  const MHD_ConnectionInfo* tls = MHD_get_connection_info(exchange->connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  if (!info || (tls && tls->tls_session)) return;
  std::string page = StatusPage(413, MessageText(0, 413));
  std::string head = std::string("HTTP/1.1 413 ") + ReasonPhrase(413) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
                     "\r\nConnection: close\r\n\r\n";
  std::string answer = head + page;
  int fd = info->connect_fd;
  if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(answer.size())) return;
  shutdown(fd, SHUT_WR);
  // What the client has sent meanwhile is read and dropped, so that the
  // close does not reset the connection before the answer is read.
  char sink[16 * 1024];
  for (int i = 0; i < 64 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  exchange->answered = true;
  exchange->status = 413;
  exchange->sentBytes = answer.size();
  CountAnswer(exchange, 413, answer.size());
}

ConnectionGuard::Entry* GuardEntryOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<ConnectionGuard::Entry*>(info->socket_context) : nullptr;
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
    if (exchange->bodyBytes <= server->options().bodyLimit) return MHD_YES;
    RefuseBodyInFlight(exchange);
    return MHD_NO;
  }
  if (exchange->answered) return MHD_YES;

  unsigned long long received = strlen(method) + strlen(url) + strlen(version) + 4 + exchange->bodyBytes;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, AddHeaderBytes, &received);
  server->counters().Add(QUIRN_COUNTER(bytesReceived), static_cast<uint32_t>(received));
  server->counters().Add(QUIRN_COUNTER(bytesTotal), static_cast<uint32_t>(received));

  if (MethodCodeOf(method) == kMethodOther) {
    SendPage(exchange, 501, MessageText(0, 501), MHD_HTTP_HEADER_ALLOW, "GET, HEAD, POST");
  } else {
    const sockaddr* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)->client_addr;
    if (peer && peer->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, exchange->context.address,
                sizeof exchange->context.address);
    }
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

void OnConnection(void* cls, MHD_Connection* connection, void** state, MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<HttpServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const sockaddr* address = peer ? peer->client_addr : nullptr;
    socklen_t length = !address ? 0 : address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    *state = fd ? server->guard().Opened(fd->connect_fd, address, length) : nullptr;
    server->ConnectionOpened();
  } else {
    server->guard().Closed(static_cast<ConnectionGuard::Entry*>(*state));
    *state = nullptr;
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
  events.context = this;
  guard_ = std::make_unique<ConnectionGuard>(ConnectionGuard::Limits{}, events);
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Bind(std::string* error) {
  int port = options_.port >= 0 ? options_.port : g_serverConfig.port;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::string shown = options_.listenAddress.empty() ? "0.0.0.0" : options_.listenAddress;
  if (inet_pton(AF_INET, shown.c_str(), &address.sin_addr) != 1) {
    *error = "'" + shown + "' is not an IPv4 address to listen on";
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, backlog_ = g_serverConfig.listenBacklog > 0 ? g_serverConfig.listenBacklog : 50) != 0) {
    int err = errno;
    if (fd >= 0) close(fd);
    *error = "cannot listen on " + shown + ":" + std::to_string(port) + ": " + strerror(err);
    if (err == EACCES) *error += " (ports below 1024 need privileges; give another with --port, say --port 8080)";
    else if (err == EADDRINUSE) *error += " (another program has it; give another with --port)";
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  address_ = shown;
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
  unsigned threads = options_.threads ? options_.threads : static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN));
  if (threads < 1) threads = 1;
  // As many connections as the file limit leaves room for, once raised;
  // the guard admits them. The library splits its own limit among its
  // threads, so each thread may hold them all and only the guard decides.
  slots_ = ConnectionSlots(kReservedFiles + 4 * threads);
  guard_->SetLimits(GuardLimits());
  guard_->Start();
  unsigned libraryLimit = slots_ > UINT32_MAX / 2 / threads ? UINT32_MAX / 2 : slots_ * threads;
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO, 0, OnAccept, this, OnRequest, this,
      MHD_OPTION_LISTEN_SOCKET, listener_, MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_TIMEOUT, options_.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
      libraryLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.headerLimit,
      MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, OnConnection, this,
      MHD_OPTION_UNESCAPE_CALLBACK, OnUnescape, nullptr, MHD_OPTION_URI_LOG_CALLBACK, OnRequestLine, this,
      MHD_OPTION_END);
  if (!daemon_) {
    guard_->Stop();
    *error = "the HTTP library could not start on the listening socket";
    SetPasswordCheck(nullptr);
    SetMembershipCheck(nullptr);
    return false;
  }
  return true;
}

void HttpServer::Stop() {
  if (daemon_) {
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    guard_->Stop();
    SetPasswordCheck(nullptr);
    SetMembershipCheck(nullptr);
  }
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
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
  snapshots_.Publish(NewSnapshot());
  FlushAclCache();
  // Everything else is read per request; the listening socket is made once.
  std::string restart;
  if (options_.port < 0 && g_serverConfig.port != port_)
    restart += "PortNo " + std::to_string(g_serverConfig.port) + " (serving on " + std::to_string(port_) + ")";
  int backlog = g_serverConfig.listenBacklog > 0 ? g_serverConfig.listenBacklog : 50;
  if (backlog != backlog_)
    restart += std::string(restart.empty() ? "" : ", ") + "MaxListenBacklog " + std::to_string(backlog) +
               " (listening with " + std::to_string(backlog_) + ")";
  std::string logError;
  bool logged = ApplyLogging(&logError);

  std::string outcome = restart.empty() ? "applied every setting" : "applied every setting but " + restart +
                                                                        ", which take effect at a restart";
  if (!logged) outcome += "; not logging requests: " + logError;
  return outcome;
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
