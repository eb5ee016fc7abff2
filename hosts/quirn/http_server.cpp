#include "hosts/quirn/http_server.h"

#include <arpa/inet.h>
#include <limits.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <type_traits>
#include <cerrno>
#include <cstring>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/evaluate.h"
#include "aclcore/placement.h"
#include "aclcore/request_auth.h"
#include "config/config_snapshot.h"
#include "config/server_config_load.h"
#include "config/virtual_servers.h"
#include "hosts/quirn/pages.h"
#include "hosts/quirn/url_map.h"
#include "include/bounded.h"
#include "include/server_config.h"
#include "platform/files.h"
#include "platform/dosattrib.h"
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

// Queues the answer (once per request) and takes the response's reference.
void Queue(Exchange* exchange, int status, MHD_Response* response, unsigned long long bytes) {
  if (!response) return;
  if (!exchange->answered) {
    exchange->answered = true;
    exchange->status = status;
    exchange->sentBytes = bytes;
    MHD_queue_response(exchange->connection, static_cast<unsigned>(status), response);
    CountAnswer(exchange, status, bytes);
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
// "Default"; -1 when neither exists. Reads the table only (the loader's
// FindVirtualServer also writes the process's document directory).
int VirtualServerFor(const char* host) {
  std::string name = host ? host : "";
  if (!name.empty() && name[0] != '[') name = name.substr(0, name.find(':'));
  const VirtualServer* servers = VirtualServersInUse().servers;
  int fallback = -1;
  for (int i = 0; i < kMaxVirtualServers && servers[i].name[0]; ++i) {
    if (!name.empty() && strcasecmp(servers[i].name, name.c_str()) == 0) return i;
    if (fallback < 0 && strcasecmp(servers[i].name, "Default") == 0) fallback = i;
  }
  return fallback;
}

bool IsHidden(const std::string& native) { return (platform::dosattrib::Read(native) & platform::kAttrHidden) != 0; }

// What an open descriptor really names, every symbolic link followed.
std::string RealPathOf(int fd) {
  char link[64];
  char real[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, real, sizeof real - 1);
  if (n <= 0) return std::string();
  return std::string(real, static_cast<size_t>(n));
}

bool Within(const std::string& real, const std::string& realBase) {
  if (real.compare(0, realBase.size(), realBase) != 0) return false;
  return real.size() == realBase.size() || real[realBase.size()] == '/' || realBase == "/";
}

// An open document or directory, closed with the object.
struct OpenFile {
  int fd = -1;
  struct stat st {};
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  // Opens `native` and checks that it lies inside `realBase` once every
  // link is followed.
  bool Open(const std::string& native, const std::string& realBase) {
    fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd >= 0 && fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
           Within(RealPathOf(fd), realBase);
  }
};

bool IsArtefactName(const char* name) {
  size_t length = strlen(name);
  for (size_t i = 0; i + 8 <= length; ++i) {
    if (strncasecmp(name + i, "$QUIRN$.", 8) == 0) return true;
  }
  return strcasecmp(name, kNoBrowseMark) == 0;
}

// Small documents go from memory, with the headers in one send; larger
// ones from the descriptor.
constexpr off_t kSmallDocument = 64 * 1024;

void SendFile(Exchange* exchange, OpenFile* file, const std::string& name) {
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
    if (response) file->fd = -1;  // the response closes it
  }
  if (!response) {
    SendPage(exchange, 500, MessageText(0, 500));
    return;
  }
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, MimeTypeOf(name).c_str());
  bool head = strcmp(exchange->method, MHD_HTTP_METHOD_HEAD) == 0;
  Queue(exchange, 200, response, head ? 0 : size);
}

void SendListing(Exchange* exchange, const std::string& physical) {
  std::vector<ListingEntry> entries;
  platform::FindData data;
  std::string pattern = physical + "*";
  platform::FindHandle find = platform::FindFirstFile(pattern.c_str(), &data);
  if (find) {
    do {
      // Hidden and system files, ACL files and directories and the mark
      // never show.
      if (data.attributes & (platform::kAttrHidden | platform::kAttrSystem)) continue;
      if (IsArtefactName(data.name)) continue;
      ListingEntry entry;
      entry.name = data.name;
      entry.directory = (data.attributes & platform::kAttrDirectory) != 0;
      entry.size = data.size;
      entries.push_back(entry);
    } while (platform::FindNextFile(find, &data));
    platform::FindClose(find);
  }
  std::sort(entries.begin(), entries.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
  std::string page = ListingPage(exchange->url, entries);
  MHD_Response* response =
      MHD_create_response_from_buffer(page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
  Queue(exchange, 200, response, page.size());
}

// Bytes of the request line and headers, for the counters.
MHD_Result AddHeaderBytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<unsigned long long*>(cls) += strlen(key) + (value ? strlen(value) : 0) + 4;
  return MHD_YES;
}

}  // namespace

// The document an exchange asks for, once the server's ACLs let it through.
int HttpServer::Handle(Exchange* exchange) {
  RequestContext* context = &exchange->context;
  const char* url = exchange->url;
  if (!SafeUrlPath(url)) {
    SendPage(exchange, 404, MessageText(0, 404));
    return 0;
  }
  const ServerConfig& config = ServerConfigInUse();
  int server = VirtualServerFor(MHD_lookup_connection_value(exchange->connection, MHD_HEADER_KIND, "Host"));
  std::string root = server >= 0 ? VirtualServersInUse().servers[server].directory : config.documentDirectory;
  if (root.empty() || root.back() != '\\') root += '\\';
  const char* defaultFile = server >= 0 ? VirtualServerDefaultFileName(server) : config.defaultFileName;
  bool browsing = server >= 0 ? VirtualServerBrowsingEnabled(server) : config.browsingEnabled;

  context->operations = &kOperations;
  context->virtualServer = server;
  CopyBounded(context->documentRoot, root.c_str(), sizeof context->documentRoot);
  context->method = MethodCodeOf(exchange->method);
  context->urlPath = url + 1;
  context->headers = &exchange->headers;

  if (ReadBasicCredentials(context) || CheckServerAcls(context)) return 0;

  std::string physical, base, native;
  ServerSnapshot::Base where;
  OpenFile target;
  if (!PhysicalPath(root.c_str(), context->urlPath, &physical, &base) ||
      !SnapshotHolder::Entered()->FindBase(base, &where) ||
      platform::ResolvePath(physical.c_str(), &native) != platform::kOk || !target.Open(native, where.real) ||
      (physical != base && IsHidden(native))) {
    SendPage(exchange, 404, MessageText(0, 404));
    return 0;
  }
  bool post = context->method == kMethodPost;

  if (!S_ISDIR(target.st.st_mode)) {
    if (CheckObjectAcl(context, physical.c_str())) return 0;
    if (post) {
      SendPage(exchange, 405, MessageText(0, 405), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
      return 0;
    }
    SendFile(exchange, &target, physical.substr(physical.find_last_of('\\') + 1));
    return 0;
  }

  size_t urlLength = strlen(url);
  if (url[urlLength - 1] != '/') {
    std::string location = EncodeUrlPath(std::string(url) + "/");
    SendPage(exchange, 301, "The directory is elsewhere.", MHD_HTTP_HEADER_LOCATION, location.c_str());
    return 0;
  }
  if (physical.back() != '\\') physical += '\\';
  if (CheckObjectAcl(context, physical.c_str())) return 0;

  std::string document = physical + defaultFile;
  std::string documentNative;
  OpenFile index;
  if (defaultFile[0] && !IsArtefactName(defaultFile) &&
      platform::ResolvePath(document.c_str(), &documentNative) == platform::kOk &&
      index.Open(documentNative, where.real) && S_ISREG(index.st.st_mode) && !IsHidden(documentNative)) {
    AccessResult refusal;
    if (CheckFileAcl(context, document.c_str(), &refusal)) {
      AnswerFileAclRefusal(context, refusal);
      return 0;
    }
    if (post) {
      SendPage(exchange, 405, MessageText(0, 405), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
      return 0;
    }
    SendFile(exchange, &index, defaultFile);
    return 0;
  }

  char mark[kAclPathSize];
  bool marked = NoBrowseMarkPath(physical.c_str(), mark, sizeof mark) && platform::FileExists(mark);
  if (!browsing || marked) {
    SendPage(exchange, 403, "This directory cannot be listed.");
    return 0;
  }
  if (post) {
    SendPage(exchange, 405, MessageText(0, 405), MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    return 0;
  }
  SendListing(exchange, physical);
  return 0;
}

namespace {

MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char* version, const char* uploadData, size_t* uploadSize, void** state) {
  auto* server = static_cast<HttpServer*>(cls);
  auto* exchange = static_cast<Exchange*>(*state);
  if (!exchange) {
    exchange = new (std::nothrow) Exchange{};
    if (!exchange) return MHD_NO;
    exchange->server = server;
    exchange->connection = connection;
    exchange->headers.connection = connection;
    exchange->url = url;
    exchange->method = method;
    exchange->version = version;
    *state = exchange;
    LiveCounters& counters = server->counters();
    counters.Add(QUIRN_COUNTER(currentRequests), 1);
    MethodCode code = MethodCodeOf(method);
    counters.Add(code == kMethodGet    ? QUIRN_COUNTER(getRequests)
                 : code == kMethodHead ? QUIRN_COUNTER(headRequests)
                 : code == kMethodPost ? QUIRN_COUNTER(postRequests)
                                       : QUIRN_COUNTER(otherRequests),
                 1);
    // A body announced as too large is refused before it is read.
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && strtoull(length, nullptr, 10) > server->options().bodyLimit) {
      SendPage(exchange, 413, MessageText(0, 413));
    }
    return MHD_YES;
  }
  if (*uploadSize > 0) {
    // The body is not used; it is only counted and bounded. One sent in
    // chunks past the bound ends the connection.
    exchange->bodyBytes += *uploadSize;
    *uploadSize = 0;
    return exchange->bodyBytes > server->options().bodyLimit ? MHD_NO : MHD_YES;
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

void OnCompleted(void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
  auto* server = static_cast<HttpServer*>(cls);
  auto* exchange = static_cast<Exchange*>(*state);
  if (!exchange) return;
  *state = nullptr;
  if (server->log().enabled() && exchange->answered) {
    const char* user = exchange->context.authenticated ? exchange->context.user : nullptr;
    server->log().Write(exchange->context.address, user, exchange->method, exchange->url, exchange->version,
                        exchange->status, exchange->sentBytes);
  }
  server_host::ReleaseRequestContext(&exchange->context);
  server->counters().Subtract(QUIRN_COUNTER(currentRequests), 1);
  delete exchange;
}

void OnConnection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<HttpServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) server->ConnectionOpened();
  else server->ConnectionClosed();
}

size_t OnUnescape(void*, MHD_Connection*, char* text) { return UnescapeUrl(text); }

}  // namespace

HttpServer::HttpServer(const ServerOptions& options) : options_(options) {}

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
      listen(fd, g_serverConfig.listenBacklog > 0 ? g_serverConfig.listenBacklog : 50) != 0) {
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
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO, 0, nullptr, nullptr, OnRequest, this,
      MHD_OPTION_LISTEN_SOCKET, listener_, MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_TIMEOUT, options_.connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
      options_.maxConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.headerLimit,
      MHD_OPTION_NOTIFY_COMPLETED, OnCompleted, this, MHD_OPTION_NOTIFY_CONNECTION, OnConnection, this,
      MHD_OPTION_UNESCAPE_CALLBACK, OnUnescape, nullptr, MHD_OPTION_END);
  if (!daemon_) {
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
  for (std::string root : roots) {
    if (!root.empty() && root.back() == '\\') root.pop_back();
    ServerSnapshot::Base base;
    if (!root.empty() && ResolveBase(root, &base)) next->bases[root] = base;
  }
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

void HttpServer::Reload() {
  std::lock_guard<std::mutex> guard(reloadLock_);
  LoadServerConfig();
  SetAclCacheLimit(g_serverConfig.aclCacheLimit);
  snapshots_.Publish(NewSnapshot());
  FlushAclCache();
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
