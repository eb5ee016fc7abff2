// Registry read and enumeration costs. Enumeration by index over n items
// should grow linearly with n (the Complexity fit reports it).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

struct Fill {
  RegKey key;
  int count;
};

bool FillKey(void* context) {
  auto* f = static_cast<Fill*>(context);
  for (int i = 0; i < f->count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Item%06d", i);
    RegKey sub;
    if (RegCreateKey(f->key, name, &sub) != kOk) return false;
    RegCloseKey(sub);
    if (RegSetDword(f->key, name, static_cast<uint32_t>(i)) != kOk) return false;
  }
  return true;
}

// A key "Bench<n>" with n subkeys and n values, in a prefix of its own.
RegKey MakeKey(int n) {
  RegKey key;
  std::string path = "SOFTWARE\\Bench" + std::to_string(n);
  RegCreateKey(kHkeyLocalMachine, path.c_str(), &key);
  RegKeyInfo info;
  RegQueryInfo(key, &info);
  if (info.subkeys != static_cast<uint32_t>(n)) {
    Fill f{key, n};
    RegTransaction(FillKey, &f);
  }
  return key;
}

void BM_QueryString(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  RegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters", &key);
  RegSetString(key, "DefaultFileName", "default.htm");
  char buf[260];
  for (auto _ : state) {
    uint32_t type, size = sizeof buf;
    benchmark::DoNotOptimize(RegQueryValue(key, "DefaultFileName", &type, buf, &size));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_QueryString);

void BM_QueryDword(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  RegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters", &key);
  RegSetDword(key, "Port", 80);
  for (auto _ : state) {
    uint32_t type, value, size = sizeof value;
    benchmark::DoNotOptimize(RegQueryValue(key, "Port", &type, &value, &size));
  }
  RegCloseKey(key);
}
BENCHMARK(BM_QueryDword);

struct Reads {
  RegKey key;
  int count;
};

bool ReadMany(void* context) {
  auto* r = static_cast<Reads*>(context);
  for (int i = 0; i < r->count; ++i) {
    uint32_t type, value, size = sizeof value;
    benchmark::DoNotOptimize(RegQueryValue(r->key, "Port", &type, &value, &size));
  }
  return true;
}

// The same read, 1,000 at a time inside one RegReadSnapshot, as a loader does.
void BM_QueryDwordInSnapshot(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  RegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters", &key);
  RegSetDword(key, "Port", 80);
  Reads r{key, 1000};
  for (auto _ : state) RegReadSnapshot(ReadMany, &r);
  state.SetItemsProcessed(state.iterations() * r.count);
  RegCloseKey(key);
}
BENCHMARK(BM_QueryDwordInSnapshot);

void BM_OpenQueryClose(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  RegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters", &key);
  RegSetDword(key, "Port", 80);
  RegCloseKey(key);
  for (auto _ : state) {
    RegKey k;
    RegOpenKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters", &k);
    uint32_t type, value, size = sizeof value;
    benchmark::DoNotOptimize(RegQueryValue(k, "Port", &type, &value, &size));
    RegCloseKey(k);
  }
}
BENCHMARK(BM_OpenQueryClose);

void BM_EnumKeys(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  RegKey key = MakeKey(n);
  char name[64];
  for (auto _ : state) {
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name;
      if (RegEnumKey(key, i, name, &size) != kOk) break;
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
  RegCloseKey(key);
}
BENCHMARK(BM_EnumKeys)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

void BM_EnumValues(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  RegKey key = MakeKey(n);
  char name[64];
  unsigned char data[16];
  for (auto _ : state) {
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name, dataSize = sizeof data, type;
      if (RegEnumValue(key, i, name, &size, &type, data, &dataSize) != kOk) break;
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
  RegCloseKey(key);
}
BENCHMARK(BM_EnumValues)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

void BM_SetDword(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  RegKey key;
  RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Writes", &key);
  uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(RegSetDword(key, "Counter", ++i));
  RegCloseKey(key);
}
BENCHMARK(BM_SetDword);

}  // namespace

BENCHMARK_MAIN();
