// What the Vantoria server service, which is not part of this system,
// offers and expects: its identity, its control, its counter block and the
// operations it hands to the request helpers. Kept in one place so that the
// editor, the installer, the counter provider and the request helpers agree.
#pragma once
#include <cstdint>

namespace server_host {

// The Windows service. Its program is kServiceProgramFormat filled with the
// system directory and kServiceProgramStem; it runs in its own process and
// depends on the services in kServiceDependencies (a REG_MULTI_SZ list).
constexpr char kServiceName[] = "Vantoria";
constexpr char kServiceDisplayName[] = "Vantoria Server";
constexpr char kServiceProgramFormat[] = "%s\\%s.EXE";
constexpr char kServiceProgramStem[] = "QUIRN";
constexpr char kServiceDependencies[] = "Tcpip\0Afd\0";  // ends with two NULs
constexpr uint32_t kServiceDependenciesSize = sizeof kServiceDependencies;

// The user-defined control that makes the running server empty its ACL cache;
// it stays running.
constexpr uint32_t kControlFlushAclCache = 128;

// While it runs the server announces itself (platform/announce.h) so that
// the tools can say where it is and what a reload did: under
// kAddressesAnnouncement the address it serves at, as it printed it
// ("http://127.0.0.1:8080/"); under kReloadAnnouncement the outcome of the
// last reload of its configuration, its number first ("2 applied every
// setting").
constexpr char kAddressesAnnouncement[] = "Vantoria Server Address";
constexpr char kReloadAnnouncement[] = "Vantoria Server Reload";

// The shared memory the running server keeps its counters in; the provider
// maps it read-only and does not synchronise with the writer.
constexpr char kCounterBlockName[] = "VANTORIA_COUNTER_BLOCK";
constexpr uint32_t kCounterBlockSize = 76;  // at least this many bytes

// Message numbers passed with SendStatus; their texts are the server's.
constexpr int kMessageUnauthorized = 1014;  // with status 401
constexpr int kMessageForbidden = 1015;     // with status 403
constexpr int kMessageUnreadable = 1006;    // with status 404

// The request context and its headers belong to the server; the request
// helpers define the fields they use of the context.
struct RequestContext;
struct RequestHeaders;

// The three operations the server supplies with each request.
struct RequestOperations {
  // Answers the request with `status`, the server's message `messageNumber`
  // and, when not null, the value of an extra header (the challenge).
  void (*SendStatus)(RequestContext* context, int status, int messageNumber,
                     const char* extraHeaderValue);
  // The value of the request header `name`, or null when there is none. The
  // text stays the server's and lives as long as the request.
  const char* (*GetRequestHeader)(RequestHeaders* headers, const char* name);
  // Answers the request with a redirect to `url`.
  void (*SendRedirect)(RequestContext* context, const char* url);
};

}  // namespace server_host
