// The server library's process-wide configuration record and the registry
// key every setting lives below.
//
// The record starts with the built-in defaults below; the configuration
// loader (config/server_config_load.h) overwrites what it reads and leaves
// the rest, so a value that disappears from the registry keeps what an
// earlier load gave it. The server reads the fields and tables directly;
// every table ends at its terminating row.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

// Below HKEY_LOCAL_MACHINE.
inline constexpr char ParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

// A virtual server's directory may hold 259 characters plus the backslash
// the loader appends, so the document directory has room for 260.
constexpr size_t kDocumentDirectorySize = 261;

// Field sizes in bytes, terminator included.
constexpr size_t kPortTextSize = 6;            // "65535"
constexpr size_t kConfigPathSize = 260;        // 259 characters
constexpr size_t kLogTemplateSize = 256;       // 255 characters
constexpr size_t kExtensionSize = 10;          // 9 characters
constexpr size_t kMimeTypeSize = 64;           // 63 characters
constexpr size_t kIconPathSize = 1024;         // 1023 characters
constexpr size_t kScriptFieldSize = 260;       // 259 characters
constexpr size_t kProxyCamSize = 1028;         // 1027 characters
constexpr size_t kProxyIconSize = 1024;        // 1023 characters
constexpr size_t kProxyExcludeListSize = 8192; // a REG_MULTI_SZ block
constexpr size_t kProxyCacheListSize = 2048;   // a REG_MULTI_SZ block
constexpr size_t kProxyChainSize = 256;        // 255 characters

// Table rows, the terminating row included.
constexpr int kExtensionTableRows = 128;  // row 0 "(Default)", 126 mapped, the end
constexpr int kIconTableRows = 127;       // rows 0 and 1 fixed, 124 mapped, the end
constexpr int kScriptTableRows = 33;      // 32 mapped, the end
constexpr int kGopherTypeRows = 64;       // 63 records, the final one

struct ExtensionMapEntry {
  char extension[kExtensionSize];  // upper case, no dot; empty ends the table
  char mimeType[kMimeTypeSize];
};

struct IconMapEntry {
  char mimeType[kMimeTypeSize];  // a type or a pattern ("image/*"); empty ends the table
  char icon[kIconPathSize];      // URL path of the icon
};

struct ScriptMapEntry {
  char extension[kScriptFieldSize];  // empty ends the table
  char program[kScriptFieldSize];
};

// Consecutive terminated strings ended by an empty string, alternating
// pattern and value, upper case. No list when `strings` is null.
// A copy owns a block of its own.
struct LogTypeList {
  std::unique_ptr<char[]> strings;
  size_t size = 0;  // bytes in the block

  LogTypeList() = default;
  LogTypeList(LogTypeList&&) = default;
  LogTypeList& operator=(LogTypeList&&) = default;
  LogTypeList(const LogTypeList& other) { *this = other; }
  LogTypeList& operator=(const LogTypeList& other) {
    if (this == &other) return *this;
    strings.reset();
    size = 0;
    if (other.strings) {
      strings.reset(new char[other.size]);
      memcpy(strings.get(), other.strings.get(), other.size);
      size = other.size;
    }
    return *this;
  }
};

struct GopherTypeEntry {
  char type;             // the gopher type character; 0 in the final record
  const char* mimeType;  // null in the final record
  const char* icon;
};

// The gopher type table as built into the server: its records point at
// texts of the program.
constexpr std::array<GopherTypeEntry, kGopherTypeRows> BuiltInGopherTypes() {
  return {{{'0', "text/plain", "/icons/text.gif"},
           {'1', "text/html", "/icons/folder.gif"},
           {'4', "application/binhex", "/icons/binary.gif"},
           {'5', "application/octet-string", "/icons/binary.gif"},
           {'6', "application/octet-string", "/icons/binary.gif"},
           {'9', "application/octet-string", "/icons/binary.gif"},
           {'7', "text/plain", "/icons/query.gif"},
           {'g', "image/gif", "/icons/image.gif"},
           {'l', "image/gif", "/icons/image.gif"},
           {'s', "audio/basic", "/icons/sound.gif"},
           {'I', "application/octet-string", "/icons/image.gif"},
           {'h', "text/html", "/icons/text.gif"},
           {0, nullptr, "/icons/noentry.gif"}}};
}

// Records up to and including the final one (type 0). When `builtIn` is
// false the records were read from ProxyGopherTypeMap and their texts live
// in `texts` (two per record: MIME type, icon).
// A copy owns copies of the texts, and its records point at them.
struct GopherTypeTable {
  std::array<GopherTypeEntry, kGopherTypeRows> records = BuiltInGopherTypes();
  bool builtIn = true;
  std::unique_ptr<char[]> texts[kGopherTypeRows][2];

  GopherTypeTable() = default;
  GopherTypeTable(GopherTypeTable&&) = default;
  GopherTypeTable& operator=(GopherTypeTable&&) = default;
  GopherTypeTable(const GopherTypeTable& other) { *this = other; }
  GopherTypeTable& operator=(const GopherTypeTable& other) {
    if (this == &other) return *this;
    records = other.records;
    builtIn = other.builtIn;
    for (int i = 0; i < kGopherTypeRows; ++i) {
      const char** uses[2] = {&records[i].mimeType, &records[i].icon};
      for (int j = 0; j < 2; ++j) {
        const char* text = other.texts[i][j].get();
        char* copy = text ? new (std::nothrow) char[strlen(text) + 1] : nullptr;
        if (copy) strcpy(copy, text);
        texts[i][j].reset(copy);
        // A record that pointed at its own text points at the copy (an
        // empty text when no memory was left for it).
        if (text && *uses[j] == text) *uses[j] = copy ? copy : "";
      }
    }
    return *this;
  }
};

// FollowSymbolicLinks: never (the link answers 404), when the link's owner
// owns what it points at, or always. Any other value counts as never.
constexpr uint32_t kFollowLinksNever = 0;
constexpr uint32_t kFollowLinksIfOwnerMatches = 1;
constexpr uint32_t kFollowLinksAlways = 2;
constexpr uint32_t kDefaultRequestHeadTimeout = 10;     // seconds
constexpr uint32_t kDefaultConnectionsPerAddress = 512;
constexpr int32_t kDefaultAclCacheLimit = 100;
constexpr uint32_t kDefaultSecurePort = 443;
constexpr int kServerCertificateRows = 127;  // one per virtual server

// A virtual server's own certificate (CertificateFile and
// CertificateKeyFile in its VirtualServerMap key); empty: the default one.
struct ServerCertificate {
  char certificateFile[kConfigPathSize];
  char certificateKeyFile[kConfigPathSize];
};

struct ServerConfig {
  uint16_t port = 80;
  char portText[kPortTextSize] = "80";
  int32_t listenBacklog = 50;
  // ACLCacheLimit, a setting of ours: how many Browse and File ACLs the
  // server's ACL cache holds (missing, 0 or negative: 100).
  int32_t aclCacheLimit = kDefaultAclCacheLimit;
  char documentDirectory[kDocumentDirectorySize] = "C:\\WIN32APP\\ZEL\\Vantoria";
  bool browsingEnabled = false;
  char defaultFileName[kConfigPathSize] = "default.htm";

  bool loggingEnabled = true;
  uint32_t logFormatFlags = 0;
  uint32_t logPeriod = 1;
  char logDirectory[kConfigPathSize] = "";  // the loader sets the Windows directory first
  char logTemplate[kLogTemplateSize] = "%R %i %u [%d/%b/%Y:%H:%M:%S %O] \"%q\" %s %n";
  bool templateUsesR = true;  // the log template contains "%R"
  uint32_t logUrlPaths = 1;
  LogTypeList logTypeList;

  ExtensionMapEntry extensionTable[kExtensionTableRows] = {
      {"(Default)", "application/octet-string"},
      {"HTM", "text/html"},
      {"HTML", "text/html"},
      {"TXT", "text/plain"},
      {"UTF", "text/plain; charset=UNICODE-1-1"},
      {"PS", "application/postscript"},
      {"RTF", "application/rtf"},
      {"PDF", "application/pdf"},
      {"ZIP", "application/zip"},
      {"DOC", "application/msword"},
      {"JPG", "image/jpeg"},
      {"JPEG", "image/jpeg"},
      {"GIF", "image/gif"},
      {"TIF", "image/tiff"},
      {"TIFF", "image/tiff"},
      {"XBM", "image/x-xbitmap"},
      {"AU", "audio/basic"},
      {"WAV", "audio/wav"},
      {"MPG", "video/mpeg"},
      {"MPEG", "video/mpeg"},
  };
  IconMapEntry iconTable[kIconTableRows] = {
      {"x-default", "/icons/default.gif"},
      {"x-directory", "/icons/folder.gif"},
      {"text/plain", "/icons/text.gif"},
      {"text/html", "/icons/text.gif"},
      {"application/octet-string", "/icons/binary.gif"},
      {"application/*", "/icons/default.gif"},
      {"image/*", "/icons/image.gif"},
      {"audio/*", "/icons/sound.gif"},
      {"video/*", "/icons/movie.gif"},
  };
  ScriptMapEntry scriptTable[kScriptTableRows] = {};

  // Whether VirtualPathMap could be opened by the last load. The tables
  // themselves are g_virtualPathTable and g_virtualServerTable
  // (config/virtual_paths.h, config/virtual_servers.h); the realm cache is
  // bauth's (realm/bauth.h).
  bool virtualPathMapLoaded = false;

  bool proxyServerEnabled = false;
  char proxyCamHttp[kProxyCamSize] = "*";
  char proxyCamGopher[kProxyCamSize] = "*";
  char proxyCamFtp[kProxyCamSize] = "*";
  char proxyDefaultGopherIcon[kProxyIconSize] = "/icons/noentry.gif";
  GopherTypeTable gopherTypes;
  bool proxyCachingEnabled = false;
  char proxyExcludeUrls[kProxyExcludeListSize] = "";
  char proxyCacheExcludeUrls[kProxyExcludeListSize] = "";
  char proxyCacheDirectory[kConfigPathSize] = "";
  uint32_t proxyCacheMaxSize = 10000000;
  uint32_t proxyCachePurgeTime = 10800;  // seconds
  // Pairs: the n-th time belongs to the n-th URL.
  char proxyCacheUrlsUnused[kProxyCacheListSize] = "";
  char proxyCacheTimesUnused[kProxyCacheListSize] = "";
  uint32_t proxyCacheDefaultUnused = 345600;
  char proxyCacheUrlsLifetime[kProxyCacheListSize] = "";
  char proxyCacheTimesLifetime[kProxyCacheListSize] = "";
  uint32_t proxyCacheDefaultLifetime = 604800;
  char proxyChain[kProxyChainSize] = "";

  // The web server's own settings, read after the rest.
  // FollowSymbolicLinks: how a symbolic link inside a published directory
  // is taken (one that leads outside it never is).
  uint32_t followSymbolicLinks = kFollowLinksIfOwnerMatches;
  // RequestHeadTimeout: seconds a client has for the whole request line and
  // headers, however slowly it sends them (0: the default).
  uint32_t requestHeadTimeout = kDefaultRequestHeadTimeout;
  // MaxConnectionsPerAddress: connections one client address may hold at
  // once (0: no limit).
  uint32_t maxConnectionsPerAddress = kDefaultConnectionsPerAddress;
  // HTTPS: SecurePortNo (0: off), the certificate chain and its private
  // key in PEM (CertificateFile, CertificateKeyFile: drive paths or native
  // absolute paths); HTTPS is on when both are set and the port is not 0.
  uint32_t securePort = kDefaultSecurePort;
  char certificateFile[kConfigPathSize] = "";
  char certificateKeyFile[kConfigPathSize] = "";
  // BasicAuthenticationHttpsOnly: while HTTPS is on, a request over plain
  // HTTP that would carry Basic credentials is sent to HTTPS instead.
  bool basicAuthenticationHttpsOnly = true;
  // By the index of the virtual server table; rows past its end are empty.
  ServerCertificate serverCertificates[kServerCertificateRows] = {};
};

// The one record of the process; filled before the server uses it.
// Assigning {} restores every default and frees what the loader allocated.
inline ServerConfig g_serverConfig;
