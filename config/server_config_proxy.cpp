// The proxy settings and the gopher type table.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "config/server_config_read.h"
#include "include/bounded.h"
#include "platform/paths.h"

namespace server_config_detail {

namespace {

constexpr uint32_t kGopherNameRoom = 128;
constexpr uint32_t kGopherDataRoom = 1091;
constexpr int kGopherCapacity = kGopherTypeRows - 1;

std::unique_ptr<char[]> Duplicate(const char* text) {
  size_t n = strlen(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n + 1]);
  if (copy) memcpy(copy.get(), text, n + 1);
  return copy;
}

// The decimal number that starts the value's name, kept as 8 bits.
char GopherTypeOf(const char* name) {
  unsigned value = 0;
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) {
    value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFF;
  }
  return static_cast<char>(value & 0xFF);
}

void FreeGopherTexts(GopherTypeTable& table) {
  for (auto& texts : table.texts) {
    texts[0].reset();
    texts[1].reset();
  }
}

void LoadGopherTypes(LoadContext& c) {
  GopherTypeTable& table = c.config->gopherTypes;
  const bool hadLoaded = !table.builtIn;
  // The texts the records point at go first; the records are rebuilt below
  // or put back to the built-in ones.
  if (hadLoaded) FreeGopherTexts(table);
  int stored = 0;
  bool typeZeroNoted = false;
  int read = EnumerateValues(
      c, "ProxyGopherTypeMap", kGopherNameRoom, kGopherDataRoom, kGopherCapacity,
      c.trace ? &c.trace->gopherTypeMap : nullptr,
      [&](const char* name, const char* data, uint32_t size) {
        // The data is two strings, the MIME type and the icon; it is
        // followed by zero bytes, so the second always ends.
        const char* mime = data;
        size_t mimeLength = strnlen(mime, size);
        const char* icon = mimeLength < size ? data + mimeLength + 1 : data + size;
        auto mimeCopy = Duplicate(mime);
        auto iconCopy = Duplicate(icon);
        if (!mimeCopy || !iconCopy) {
          Skip(c, std::string("ProxyGopherTypeMap\\") + name,
               "left out: no memory for its texts");
          return false;
        }
        GopherTypeEntry& record = table.records[stored];
        record.type = GopherTypeOf(name);
        record.mimeType = mimeCopy.get();
        record.icon = iconCopy.get();
        table.texts[stored][0] = std::move(mimeCopy);
        table.texts[stored][1] = std::move(iconCopy);
        if (record.type == 0 && !typeZeroNoted && c.trace) {
          typeZeroNoted = true;
          Skip(c, std::string("ProxyGopherTypeMap\\") + name,
               "its name gives the gopher type 0, which ends the table there for the server");
        }
        ++stored;
        return true;
      });
  if (read >= 0) {
    table.builtIn = false;
    GopherTypeEntry& final = table.records[stored];
    final.type = 0;
    final.mimeType = nullptr;
    table.texts[stored][1] = Duplicate(c.config->proxyDefaultGopherIcon);
    final.icon = table.texts[stored][1] ? table.texts[stored][1].get() : "/icons/noentry.gif";
    for (int i = stored + 1; i < kGopherTypeRows; ++i) table.records[i] = GopherTypeEntry{};
    return;
  }
  if (hadLoaded) {
    table.records = BuiltInGopherTypes();
    table.builtIn = true;
  }
}

// The URLs of a pair without its times mean nothing: both lists go.
void EmptyPairedUrls(LoadContext& c, const char* name, char* urls, size_t size) {
  memset(urls, 0, size);
  if (!c.trace) return;
  for (ValueTrace& v : c.trace->values) {
    if (v.name == name && v.outcome == ValueOutcome::kRead) {
      v.outcome = ValueOutcome::kSet;
      v.problem = ValueProblem::kPairMissing;
      Skip(c, name, DescribeProblem(v));
    }
  }
}

}  // namespace

void LoadProxySettings(LoadContext& c) {
  ServerConfig& s = *c.config;
  ReadFlag(c, "ProxyServerEnabled", &s.proxyServerEnabled);
  ReadTextOrSet(c, "ProxyCAMHTTP", s.proxyCamHttp, sizeof s.proxyCamHttp, "*");
  ReadTextOrSet(c, "ProxyCAMGopher", s.proxyCamGopher, sizeof s.proxyCamGopher, "*");
  ReadTextOrSet(c, "ProxyCAMFTP", s.proxyCamFtp, sizeof s.proxyCamFtp, "*");
  ReadTextOrSet(c, "ProxyDefaultGopherIcon", s.proxyDefaultGopherIcon,
                sizeof s.proxyDefaultGopherIcon, "/icons/noentry.gif");
  LoadGopherTypes(c);
  ReadFlag(c, "ProxyCachingEnabled", &s.proxyCachingEnabled);
  ReadList(c, "ProxyExcludeURLs", s.proxyExcludeUrls, sizeof s.proxyExcludeUrls);
  ReadList(c, "ProxyCacheExcludeURLs", s.proxyCacheExcludeUrls, sizeof s.proxyCacheExcludeUrls);
  char windows[kConfigPathSize] = "";
  platform::GetWindowsDirectory(windows, sizeof windows);
  ReadTextOrSet(c, "ProxyCacheDirectory", s.proxyCacheDirectory, sizeof s.proxyCacheDirectory,
                windows);
  ReadNumber(c, "ProxyCacheMaxSize", &s.proxyCacheMaxSize);
  ReadNumber(c, "ProxyCachePurgeTime", &s.proxyCachePurgeTime);
  ReadList(c, "ProxyCacheURLsUnused", s.proxyCacheUrlsUnused, sizeof s.proxyCacheUrlsUnused);
  if (!ReadList(c, "ProxyCacheTimesUnused", s.proxyCacheTimesUnused,
                sizeof s.proxyCacheTimesUnused)) {
    EmptyPairedUrls(c, "ProxyCacheURLsUnused", s.proxyCacheUrlsUnused,
                    sizeof s.proxyCacheUrlsUnused);
  }
  ReadNumber(c, "ProxyCacheDefaultUnused", &s.proxyCacheDefaultUnused);
  ReadList(c, "ProxyCacheURLsLifetime", s.proxyCacheUrlsLifetime,
           sizeof s.proxyCacheUrlsLifetime);
  if (!ReadList(c, "ProxyCacheTimesLifetime", s.proxyCacheTimesLifetime,
                sizeof s.proxyCacheTimesLifetime)) {
    EmptyPairedUrls(c, "ProxyCacheURLsLifetime", s.proxyCacheUrlsLifetime,
                    sizeof s.proxyCacheUrlsLifetime);
  }
  ReadNumber(c, "ProxyCacheDefaultLifetime", &s.proxyCacheDefaultLifetime);
  ReadTextOrSet(c, "ProxyChain", s.proxyChain, sizeof s.proxyChain, "");
}

}  // namespace server_config_detail
