// LoadServerConfig on a full registry (126 extensions, 124 icons, 32
// scripts, 127 virtual servers, 128 virtual paths, 20 realms of 500 users)
// and on registries scaled down from it, to show that the load grows
// linearly with the number of registry entries it reads.
//
// BM_LoadServerConfigOn: the server's start-up load of the registry at
// 1/8 (the full tables, 2 realms of 500 users) from its SQLite file (0)
// and from a PostgreSQL database on this machine (1), in the same run:
// every read is a round trip to the database there, so the load costs what
// its entries times one round trip cost. Run outside ctest it starts a
// cluster of its own (scripts/pg-cluster.sh).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/server_config_load.h"
#include "include/server_config.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "realm/bauth.h"
#include "tests/support/test_prefix.h"

namespace {

using platform::RegKey;

// The shape of a registry at scale/8 of the full one.
struct Shape {
  int extensions, icons, scripts, servers, paths, realms, users, groups;
};

constexpr int kWithoutRealms = 0;  // the full tables, no realms

Shape ShapeAt(int eighths) {
  if (eighths == kWithoutRealms) return {126, 124, 32, 127, 128, 0, 500, 5};
  auto part = [eighths](int full) { return full * eighths / 8; };
  return {part(126), part(124), part(32), part(127), part(128), part(20), 500, 5};
}

// A stored password of the length bcrypt gives; nothing verifies it here.
const char kStored[] = "$2b$04$abcdefghijklmnopqrstuuABCDEFGHIJKLMNOPQRSTUVWXYZ01234";

struct Builder {
  Shape shape;
  long entries = 0;  // keys and values written

  bool Key(const std::string& path, platform::ScopedRegKey* key) {
    ++entries;
    return platform::RegCreateKey(platform::kHkeyLocalMachine,
                                  (std::string(ParametersKey) + path).c_str(), key->out()) == 0;
  }
  void Text(RegKey key, const std::string& name, const std::string& text) {
    ++entries;
    platform::RegSetString(key, name.c_str(), text.c_str());
  }
  void Number(RegKey key, const char* name, uint32_t value) {
    ++entries;
    platform::RegSetDword(key, name, value);
  }
  void List(RegKey key, const char* name, const std::vector<std::string>& strings) {
    ++entries;
    std::string bytes;
    for (const std::string& s : strings) bytes += s + '\0';
    bytes += '\0';
    platform::RegSetValue(key, name, platform::kRegMultiSz, bytes.data(),
                          static_cast<uint32_t>(bytes.size()));
  }

  bool Build() {
    platform::ScopedRegKey k;
    if (!Key("", &k)) return false;
    Number(k.get(), "PortNo", 8080);
    Number(k.get(), "MaxListenBacklog", 100);
    Text(k.get(), "Directory", "C:\\www\\");
    Number(k.get(), "LoggingEnabled", 1);
    Number(k.get(), "LogPeriod", 1);
    Text(k.get(), "LogDirectory", "C:\\WINNT\\logs");
    Number(k.get(), "LogURLPath", 1);
    Text(k.get(), "DefaultMIMEType", "application/octet-string");
    Text(k.get(), "DefaultIcon", "/icons/default.gif");
    Text(k.get(), "FolderIcon", "/icons/folder.gif");
    Number(k.get(), "ProxyServerEnabled", 1);
    Text(k.get(), "ProxyCAMHTTP", "*");
    List(k.get(), "ProxyExcludeURLs", {"http://intranet/*", "http://localhost/*"});
    Text(k.get(), "ProxyCacheDirectory", "C:\\cache");
    List(k.get(), "ProxyCacheURLsUnused", {"http://a/*", "http://b/*"});
    List(k.get(), "ProxyCacheTimesUnused", {"3600", "7200"});

    char n[32];
    if (!Key("\\LogEntries", &k)) return false;
    List(k.get(), "LogTypes", {"*=1", "/docs/=2", "/images/=0"});
    if (!Key("\\ExtensionMapping", &k)) return false;
    for (int i = 0; i < shape.extensions; ++i) {
      snprintf(n, sizeof n, "X%03d", i);
      Text(k.get(), n, std::string("application/x-") + n);
    }
    if (!Key("\\MIMEIconMap", &k)) return false;
    for (int i = 0; i < shape.icons; ++i) {
      snprintf(n, sizeof n, "type/%03d", i);
      Text(k.get(), n, std::string("/icons/") + (n + 5) + ".gif");
    }
    if (!Key("\\ScriptExtMap", &k)) return false;
    for (int i = 0; i < shape.scripts; ++i) {
      snprintf(n, sizeof n, "s%02d", i);
      Text(k.get(), n, std::string("C:\\interp\\") + n + ".exe");
    }
    if (!Key("\\ProxyGopherTypeMap", &k)) return false;
    for (const char* t : {"48", "49", "103", "104", "115"}) {
      List(k.get(), t, {"text/plain", "/icons/text.gif"});
    }

    for (int i = 0; i < shape.servers; ++i) {
      snprintf(n, sizeof n, "server%03d", i);
      if (!Key(std::string("\\VirtualServerMap\\") + n, &k)) return false;
      Text(k.get(), "Directory", std::string("D:\\sites\\") + n);
      Text(k.get(), "DefaultFileName", "index.htm");
      Text(k.get(), "RealmName", "realm00");
      Number(k.get(), "BrowsingEnabled", 1);
    }
    if (!Key("\\VirtualPathMap", &k)) return false;
    for (int i = 0; i < shape.paths; ++i) {
      snprintf(n, sizeof n, "~p%03d", i);
      Text(k.get(), n, std::string("D:\\paths\\") + (n + 1) + "\\");
    }

    for (int r = 0; r < shape.realms; ++r) {
      char realm[32];
      snprintf(realm, sizeof realm, "\\Realms\\realm%02d", r);
      for (int u = 0; u < shape.users; ++u) {
        snprintf(n, sizeof n, "\\Users\\user%03d", u);
        if (!Key(std::string(realm) + n, &k)) return false;
        Text(k.get(), "Pass", kStored);
      }
      for (int g = 0; g < shape.groups; ++g) {
        std::vector<std::string> members;
        for (int u = g; u < shape.users; u += shape.groups) {
          snprintf(n, sizeof n, "user%03d", u);
          members.push_back(n);
        }
        snprintf(n, sizeof n, "\\Groups\\group%d", g);
        if (!Key(std::string(realm) + n, &k)) return false;
        List(k.get(), "Members", members);
      }
    }
    return true;
  }
};

bool BuildBody(void* builder) { return static_cast<Builder*>(builder)->Build(); }

// One prefix per scale, built once and removed at exit.
struct Registry {
  std::string dir;
  long entries = 0;
};

std::map<int, Registry>& Registries() {
  static std::map<int, Registry> registries;
  return registries;
}

const Registry& RegistryAt(int eighths) {
  auto& all = Registries();
  auto found = all.find(eighths);
  if (found != all.end()) return found->second;
  char dir[] = "/tmp/vantoria-bench-XXXXXX";
  if (!mkdtemp(dir)) abort();
  platform::SetPrefix(dir);
  platform::EnsurePrefixLayout();
  Builder builder{ShapeAt(eighths)};
  if (!platform::RegTransaction(BuildBody, &builder)) abort();
  return all[eighths] = Registry{dir, builder.entries};
}

void UseRegistry(benchmark::State& state, int eighths) {
  const Registry& registry = RegistryAt(eighths);
  platform::SetPrefix(registry.dir);
  LoadServerConfig();  // warm: connection open, pages cached
  state.counters["entries"] = static_cast<double>(registry.entries);
  state.SetComplexityN(registry.entries);
}

void BM_LoadServerConfig(benchmark::State& state) {
  UseRegistry(state, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(LoadServerConfig());
  bauth::RealmRecord* realm = bauth::FindRealm("realm00");
  state.counters["users/realm"] = realm ? realm->users.numEntries : 0;
}
// Eighths of the full registry; 8 is the full one.
BENCHMARK(BM_LoadServerConfig)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same full load recording a trace, as vantconfig does.
void BM_LoadServerConfigTraced(benchmark::State& state) {
  UseRegistry(state, 8);
  for (auto _ : state) {
    ConfigLoadTrace trace;
    benchmark::DoNotOptimize(LoadServerConfig(&trace));
  }
}
BENCHMARK(BM_LoadServerConfigTraced)->Unit(benchmark::kMillisecond);

// The full registry without its realms: what the load costs beside the
// realm cache.
void BM_LoadServerConfigWithoutRealms(benchmark::State& state) {
  UseRegistry(state, kWithoutRealms);
  for (auto _ : state) benchmark::DoNotOptimize(LoadServerConfig());
}
BENCHMARK(BM_LoadServerConfigWithoutRealms)->Unit(benchmark::kMillisecond);

// The registry at 1/8 in each back end, made once.
struct OnBackend {
  std::unique_ptr<testsupport::TempPrefix> prefix;
  long entries = 0;
};
OnBackend g_onBackend[2];

void BM_LoadServerConfigOn(benchmark::State& state) {
  OnBackend& on = g_onBackend[state.range(0)];
  testsupport::Registry registry =
      state.range(0) ? testsupport::Registry::kPostgres : testsupport::Registry::kSqlite;
  state.SetLabel(testsupport::RegistryName(registry));
  if (!on.prefix) {
    on.prefix = std::make_unique<testsupport::TempPrefix>(registry);
    Builder builder{ShapeAt(1)};
    if (!on.prefix->available() || !platform::RegTransaction(BuildBody, &builder)) {
      state.SkipWithError("no registry on this back end");
      return;
    }
    on.entries = builder.entries;
  }
  platform::SetPrefix(on.prefix->dir());
  LoadServerConfig();  // warm: connection open, statements prepared
  for (auto _ : state) benchmark::DoNotOptimize(LoadServerConfig());
  state.counters["entries"] = static_cast<double>(on.entries);
}
BENCHMARK(BM_LoadServerConfigOn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testsupport::OwnTestDatabase database(SOURCE_DIR "/scripts/pg-cluster.sh");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (OnBackend& on : g_onBackend) on.prefix.reset();
  bauth::FreeRealms();
  g_serverConfig = {};
  for (auto& [eighths, registry] : Registries()) {
    std::error_code ignored;
    std::filesystem::remove_all(registry.dir, ignored);
  }
  return 0;
}
