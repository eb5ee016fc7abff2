// The registry on PostgreSQL beside SQLite, in the same run:
//  - RegQueryValue of one value against a raw libpq prepared SELECT of the
//    same row over the same socket. Goal: at most 1.3 times the raw SELECT.
//  - Enumerating 10,000 subkeys by index on each back end, per item. Goal:
//    flat per item (one index seek each), as on SQLite.
// The server's start-up configuration load on each back end is
// BM_LoadServerConfigOn in benchmarks/config.
// Run outside ctest it starts a cluster of its own (scripts/pg-cluster.sh).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;
using testsupport::Registry;

constexpr char kParameters[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters";

Registry Backend(const benchmark::State& state) {
  return state.range(0) ? Registry::kPostgres : Registry::kSqlite;
}

void BM_QueryValue(benchmark::State& state) {
  testsupport::TempPrefix prefix(Backend(state));
  state.SetLabel(testsupport::RegistryName(Backend(state)));
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, kParameters, key.out());
  RegSetString(key.get(), "DefaultFileName", "default.htm");
  char buf[260];
  for (auto _ : state) {
    uint32_t type, size = sizeof buf;
    if (RegQueryValue(key.get(), "DefaultFileName", &type, buf, &size) != kOk) {
      state.SkipWithError("the value cannot be read");
      break;
    }
  }
}
BENCHMARK(BM_QueryValue)->Arg(0)->Arg(1);

// The baseline a user would write: the same row by a prepared statement,
// binary parameters and results, on a connection of its own.
void BM_RawLibpqPreparedSelect(benchmark::State& state) {
  testsupport::TempPrefix prefix(Registry::kPostgres);
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, kParameters, key.out());
  RegSetString(key.get(), "DefaultFileName", "default.htm");
  PGconn* conn = PQconnectdb(prefix.conninfo().c_str());
  PGresult* id = PQexec(conn,
                        "SELECT key FROM vantoria_values WHERE uname='DEFAULTFILENAME'::bytea");
  if (PQresultStatus(id) != PGRES_TUPLES_OK || PQntuples(id) != 1) {
    state.SkipWithError(PQerrorMessage(conn));
    PQclear(id);
    PQfinish(conn);
    return;
  }
  long long keyId = atoll(PQgetvalue(id, 0, 0));
  PQclear(id);
  PQclear(PQprepare(conn, "q", "SELECT type, data FROM vantoria_values WHERE key=$1 AND uname=$2",
                    0, nullptr));
  uint64_t keyParam = __builtin_bswap64(static_cast<uint64_t>(keyId));
  const char uname[] = "DEFAULTFILENAME";
  const char* values[2] = {reinterpret_cast<const char*>(&keyParam), uname};
  int lengths[2] = {8, static_cast<int>(sizeof uname - 1)};
  int formats[2] = {1, 1};
  char buf[260];
  for (auto _ : state) {
    PGresult* r = PQexecPrepared(conn, "q", 2, values, lengths, formats, 1);
    if (PQntuples(r) == 1) std::memcpy(buf, PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1));
    benchmark::DoNotOptimize(buf);
    PQclear(r);
  }
  PQfinish(conn);
}
BENCHMARK(BM_RawLibpqPreparedSelect);

struct Fill {
  RegKey key;
  int count;
};

bool FillKeys(void* context) {
  auto* f = static_cast<Fill*>(context);
  for (int i = 0; i < f->count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Item%06d", i);
    ScopedRegKey sub;
    if (RegCreateKey(f->key, name, sub.out()) != kOk) return false;
  }
  return true;
}

void BM_EnumKeys(benchmark::State& state) {
  testsupport::TempPrefix prefix(Backend(state));
  state.SetLabel(testsupport::RegistryName(Backend(state)));
  int n = static_cast<int>(state.range(1));
  ScopedRegKey key;
  RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Flat", key.out());
  Fill f{key.get(), n};
  if (!RegTransaction(FillKeys, &f)) {
    state.SkipWithError("the keys cannot be made");
    return;
  }
  char name[64];
  for (auto _ : state) {
    uint32_t i = 0;
    for (;; ++i) {
      uint32_t size = sizeof name;
      if (RegEnumKey(key.get(), i, name, &size) != kOk) break;
    }
    if (i != static_cast<uint32_t>(n)) state.SkipWithError("the walk stopped early");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EnumKeys)
    ->Args({0, 1000})
    ->Args({0, 10000})
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  testsupport::OwnTestDatabase database(SOURCE_DIR "/scripts/pg-cluster.sh");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
