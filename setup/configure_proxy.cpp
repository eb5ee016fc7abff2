// The proxy settings with the gopher type table.
#include <cstring>
#include <string>

#include "setup/configure_internal.h"
#include "ui/services.h"

namespace setup {

namespace {

using platform::RegKey;

constexpr size_t kGopherValueLimit = 8192;

// The bytes of a list held in a field: its strings with their terminators
// and the final empty string; an empty list is one terminator.
uint32_t ListSize(const char* list, size_t fieldSize) {
  size_t at = 0;
  while (at < fieldSize && list[at] != '\0') at += strnlen(list + at, fieldSize - at) + 1;
  return static_cast<uint32_t>(at < fieldSize ? at + 1 : fieldSize);
}

void WriteList(RegKey key, const char* name, const char* list, size_t fieldSize) {
  uint32_t size = ListSize(list, fieldSize);
  if (size == 0) return;
  platform::RegSetValue(key, name, platform::kRegMultiSz, list, size);
}

// MIME type, icon and the list's end, each text cut so that the whole fits.
std::string GopherValue(const char* mime, const char* icon) {
  std::string m = mime ? mime : "";
  std::string i = icon ? icon : "";
  const size_t room = kGopherValueLimit - 3;  // three terminators
  if (m.size() > room) m.resize(room);
  if (i.size() > room - m.size()) i.resize(room - m.size());
  std::string value = m;
  value += '\0';
  value += i;
  value += '\0';
  value += '\0';
  return value;
}

}  // namespace

void WriteProxySettings(ui::Hwnd window, RegKey parameters, const ServerConfig& c) {
  platform::RegSetDword(parameters, "ProxyServerEnabled", c.proxyServerEnabled ? 1 : 0);
  platform::RegSetString(parameters, "ProxyCAMHTTP", c.proxyCamHttp);
  platform::RegSetString(parameters, "ProxyCAMGopher", c.proxyCamGopher);
  platform::RegSetString(parameters, "ProxyCAMFTP", c.proxyCamFtp);
  platform::ScopedRegKey map;
  if (platform::RegCreateKey(parameters, "ProxyGopherTypeMap", map.out()) != platform::kOk) {
    ShowResourceMessage(window, kStringSettingsNotSaved, kStringConfigurationCaption,
                        ui::kMbIconWarning);
    return;
  }
  for (const GopherTypeEntry& record : c.gopherTypes.records) {
    if (record.type == 0) break;
    // Named by the type character taken as a signed 8-bit number.
    std::string name = std::to_string(static_cast<int>(static_cast<signed char>(record.type)));
    std::string value = GopherValue(record.mimeType, record.icon);
    if (platform::RegSetValue(map.get(), name.c_str(), platform::kRegMultiSz, value.data(),
                              static_cast<uint32_t>(value.size())) != platform::kOk) {
      ShowResourceMessage(window, kStringSettingsNotSaved, kStringConfigurationCaption,
                          ui::kMbIconWarning);
      break;
    }
  }
  map.Reset();
  platform::RegSetString(parameters, "ProxyDefaultGopherIcon", c.proxyDefaultGopherIcon);
  WriteList(parameters, "ProxyExcludeURLs", c.proxyExcludeUrls, sizeof c.proxyExcludeUrls);
  platform::RegSetDword(parameters, "ProxyCachingEnabled", c.proxyCachingEnabled ? 1 : 0);
  platform::RegSetString(parameters, "ProxyCacheDirectory", c.proxyCacheDirectory);
  platform::RegSetDword(parameters, "ProxyCacheMaxSize", c.proxyCacheMaxSize);
  platform::RegSetDword(parameters, "ProxyCachePurgeTime", c.proxyCachePurgeTime);
  platform::RegSetDword(parameters, "ProxyCacheDefaultUnused", c.proxyCacheDefaultUnused);
  platform::RegSetDword(parameters, "ProxyCacheDefaultLifetime", c.proxyCacheDefaultLifetime);
  WriteList(parameters, "ProxyCacheExcludeURLs", c.proxyCacheExcludeUrls,
            sizeof c.proxyCacheExcludeUrls);
  WriteList(parameters, "ProxyCacheURLsUnused", c.proxyCacheUrlsUnused,
            sizeof c.proxyCacheUrlsUnused);
  WriteList(parameters, "ProxyCacheTimesUnused", c.proxyCacheTimesUnused,
            sizeof c.proxyCacheTimesUnused);
  WriteList(parameters, "ProxyCacheURLsLifetime", c.proxyCacheUrlsLifetime,
            sizeof c.proxyCacheUrlsLifetime);
  WriteList(parameters, "ProxyCacheTimesLifetime", c.proxyCacheTimesLifetime,
            sizeof c.proxyCacheTimesLifetime);
}

}  // namespace setup
