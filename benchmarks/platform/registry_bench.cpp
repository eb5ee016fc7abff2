// Registry read and enumeration costs. Enumeration by index over n items
// should grow linearly with n (the Complexity fit reports it).
//
// Enumeration while another key of the same process is written after every
// item (BM_EnumKeysInterleaved) and backwards from the last index
// (BM_EnumKeysReverse), beside the plain forward walk (BM_EnumKeys) in the
// same run. Goal: the time per item is flat from 1,000 to 10,000 keys for
// both, that is close to the forward walk's, not growing with n.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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
    ScopedRegKey sub;
    if (RegCreateKey(f->key, name, sub.out()) != kOk) return false;
    sub.Reset();
    if (RegSetDword(f->key, name, static_cast<uint32_t>(i)) != kOk) return false;
  }
  return true;
}

// A key "Bench<n>" with n subkeys and n values, in a prefix of its own.
ScopedRegKey MakeKey(int n) {
  ScopedRegKey key;
  std::string path = "SOFTWARE\\Bench" + std::to_string(n);
  RegCreateKey(kHkeyLocalMachine, path.c_str(), key.out());
  RegKeyInfo info;
  RegQueryInfo(key.get(), &info);
  if (info.subkeys != static_cast<uint32_t>(n)) {
    Fill f{key.get(), n};
    RegTransaction(FillKey, &f);
  }
  return key;
}

void BM_QueryString(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters",
               key.out());
  RegSetString(key.get(), "DefaultFileName", "default.htm");
  char buf[260];
  for (auto _ : state) {
    uint32_t type, size = sizeof buf;
    benchmark::DoNotOptimize(RegQueryValue(key.get(), "DefaultFileName", &type, buf, &size));
  }
}
BENCHMARK(BM_QueryString);

void BM_QueryDword(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters",
               key.out());
  RegSetDword(key.get(), "Port", 80);
  for (auto _ : state) {
    uint32_t type, value, size = sizeof value;
    benchmark::DoNotOptimize(RegQueryValue(key.get(), "Port", &type, &value, &size));
  }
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
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters",
               key.out());
  RegSetDword(key.get(), "Port", 80);
  Reads r{key.get(), 1000};
  for (auto _ : state) RegReadSnapshot(ReadMany, &r);
  state.SetItemsProcessed(state.iterations() * r.count);
}
BENCHMARK(BM_QueryDwordInSnapshot);

void BM_OpenQueryClose(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters",
               key.out());
  RegSetDword(key.get(), "Port", 80);
  key.Reset();
  for (auto _ : state) {
    ScopedRegKey k;
    RegOpenKey(kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters",
               k.out());
    uint32_t type, value, size = sizeof value;
    benchmark::DoNotOptimize(RegQueryValue(k.get(), "Port", &type, &value, &size));
  }
}
BENCHMARK(BM_OpenQueryClose);

void BM_EnumKeys(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  ScopedRegKey key = MakeKey(n);
  char name[64];
  for (auto _ : state) {
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name;
      if (RegEnumKey(key.get(), i, name, &size) != kOk) break;
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnumKeys)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);
BENCHMARK(BM_EnumKeys)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The plain baseline: the same names read by one SELECT on the database.
void BM_BaselineSqliteSelect(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  MakeKey(n).Reset();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((prefix.dir() + "/registry.db").c_str(), &db, SQLITE_OPEN_READONLY,
                      nullptr) != SQLITE_OK) {
    state.SkipWithError("cannot open the database");
    return;
  }
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT k.name FROM keys k JOIN keys p ON k.parent=p.id "
                     "WHERE p.uname=?1 ORDER BY k.uname",
                     -1, &q, nullptr);
  std::string parent = "BENCH" + std::to_string(n);
  for (auto _ : state) {
    sqlite3_bind_text(q, 1, parent.c_str(), -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(q, 0));
      ++rows;
    }
    sqlite3_reset(q);
    if (rows != n) state.SkipWithError("wrong row count");
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BaselineSqliteSelect)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EnumKeysInterleaved(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  ScopedRegKey key = MakeKey(n);
  ScopedRegKey other;
  RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Other", other.out());
  char name[64];
  uint32_t written = 0;
  for (auto _ : state) {
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name;
      if (RegEnumKey(key.get(), i, name, &size) != kOk) break;
      RegSetDword(other.get(), "Counter", ++written);
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnumKeysInterleaved)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EnumKeysReverse(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  ScopedRegKey key = MakeKey(n);
  char name[64];
  for (auto _ : state) {
    for (uint32_t i = static_cast<uint32_t>(n); i-- > 0;) {
      uint32_t size = sizeof name;
      if (RegEnumKey(key.get(), i, name, &size) != kOk) state.SkipWithError("enumeration failed");
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnumKeysReverse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EnumValues(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  int n = static_cast<int>(state.range(0));
  ScopedRegKey key = MakeKey(n);
  char name[64];
  unsigned char data[16];
  for (auto _ : state) {
    for (uint32_t i = 0;; ++i) {
      uint32_t size = sizeof name, dataSize = sizeof data, type;
      if (RegEnumValue(key.get(), i, name, &size, &type, data, &dataSize) != kOk) break;
    }
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnumValues)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

void BM_SetDword(benchmark::State& state) {
  testsupport::TempPrefix prefix;
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Writes", key.out());
  uint32_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(RegSetDword(key.get(), "Counter", ++i));
}
BENCHMARK(BM_SetDword);

}  // namespace

BENCHMARK_MAIN();
