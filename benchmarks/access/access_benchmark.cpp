// Evaluation of a 20-entry File ACL of address patterns through the ACL
// cache, beside the same evaluation without it (EvaluateAclPath reads and
// parses the file every time), and lookups in a full cache of 100 files.
// The goal is cached evaluation at least 20 times faster than uncached.
// Threads: cached evaluation at 8 threads gives at least 5 times the
// throughput (items_per_second) of one thread on a machine with at least 8
// cores. The baselines beside it evaluate the same parsed file after a
// lookup under a plain std::mutex, and with no lock at all.
// BM_CachedObjectAcl is the whole object step a request runs, whose test
// that the File ACL still exists costs what the platform's path resolution
// costs (a stat per component), cached or not. Run it in a normal (not
// sanitizer) build, e.g.
//   access_benchmark --benchmark_repetitions=5 --benchmark_min_time=0.3
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "aclcore/acl_cache.h"
#include "aclcore/acl_file.h"
#include "aclcore/evaluate.h"
#include "include/bounded.h"
#include "tests/support/test_prefix.h"

namespace {

// Nineteen Reject entries that miss the client by address, then the Allow
// it matches: every entry is matched on each evaluation.
std::string TwentyEntryAcl() {
  std::string text;
  for (int i = 0; i < 19; ++i) {
    text += "Reject-user:\t*, *, 192.168." + std::to_string(i) + ".*, Default\r\n";
  }
  text += "Allow-user:\tGET, *, 10.1.*.*, Default\r\n";
  return text;
}

std::string FileAclPath(int i) { return "C:\\www\\$QUIRN$.ACL\\page" + std::to_string(i) + ".htm"; }
std::string ObjectPath(int i) { return "C:\\www\\page" + std::to_string(i) + ".htm"; }

// One installation for every benchmark and thread: 100 documents with
// their File ACLs, and the cache started.
struct Installation {
  testsupport::TempPrefix prefix;
  Installation() {
    SetAclRetrySleep([](uint32_t) {});
    for (int i = 0; i < kAclCacheLimit; ++i) {
      prefix.WriteFile(prefix.DriveC("www\\page" + std::to_string(i) + ".htm"), "<html>");
      prefix.WriteFile(prefix.DriveC("www\\$QUIRN$.ACL\\page" + std::to_string(i) + ".htm"),
                       TwentyEntryAcl());
    }
    StartAclCache();
  }
  ~Installation() { StopAclCache(); }
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

AccessRequest Client() {
  AccessRequest request;
  InitAccessRequest(&request);
  CopyBounded(request.realm, "Default", sizeof request.realm);
  CopyBounded(request.address, "10.1.2.3", sizeof request.address);
  request.method = kMethodGet;
  return request;
}

// The cache alone: acquire, evaluate, release.
void BM_CachedEvaluation(benchmark::State& state) {
  Shared();
  const std::string path = FileAclPath(0);
  AccessRequest request = Client();
  for (auto _ : state) {
    AclFile* file = AcquireCachedAcl(path.c_str());
    AccessResult result = EvaluateAclFile(file, &request);
    ReleaseCachedAcl();
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedEvaluation)->ThreadRange(1, 16)->UseRealTime();

// The plain form: the parsed file found under a std::mutex, evaluated after.
std::mutex baselineLock;
AclFile* baselineShared = nullptr;  // guarded by baselineLock

AclFile* BaselineFile() {
  static AclFile* file = ReadAclFile(FileAclPath(0).c_str());
  return file;
}

void BM_BaselineStdMutexLookup(benchmark::State& state) {
  Shared();
  {
    std::lock_guard<std::mutex> hold(baselineLock);
    baselineShared = BaselineFile();
  }
  AccessRequest request = Client();
  for (auto _ : state) {
    AclFile* file;
    {
      std::lock_guard<std::mutex> hold(baselineLock);
      file = baselineShared;
    }
    benchmark::DoNotOptimize(EvaluateAclFile(file, &request));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineStdMutexLookup)->ThreadRange(1, 16)->UseRealTime();

void BM_BaselineNoLock(benchmark::State& state) {
  Shared();
  AclFile* file = BaselineFile();
  AccessRequest request = Client();
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateAclFile(file, &request));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineNoLock)->ThreadRange(1, 16)->UseRealTime();

// The server's object step as a request runs it: the existence test of the
// File ACL, then the cache.
void BM_CachedObjectAcl(benchmark::State& state) {
  Shared();
  const std::string object = ObjectPath(0);
  AccessRequest request = Client();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvaluateObjectAcl(object.c_str(), &request, nullptr, 0));
  }
}
BENCHMARK(BM_CachedObjectAcl)->Threads(1)->Threads(8)->UseRealTime();

// The same file read, parsed, evaluated and freed every time.
void BM_UncachedEvaluation(benchmark::State& state) {
  Shared();
  const std::string path = FileAclPath(0);
  AccessRequest request = Client();
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvaluateAclPath(path.c_str(), &request));
  }
}
BENCHMARK(BM_UncachedEvaluation)->Threads(1)->Threads(8)->UseRealTime();

// A full cache of 100 files asked for each in turn: each one asked for is
// the least recently used, the far end of the list.
void BM_FullCacheLookup(benchmark::State& state) {
  Shared();
  std::string paths[kAclCacheLimit];
  for (int i = 0; i < kAclCacheLimit; ++i) {
    paths[i] = FileAclPath(i);
    AcquireCachedAcl(paths[i].c_str());
    ReleaseCachedAcl();
  }
  int next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(AcquireCachedAcl(paths[next].c_str()));
    ReleaseCachedAcl();
    next = next + 1 == kAclCacheLimit ? 0 : next + 1;
  }
  state.counters["cached"] = AclCacheCount();
}
BENCHMARK(BM_FullCacheLookup);

// A cache of a site's many files (ACLCacheLimit): Arg(0) is the limit. Twice
// as many one-entry File ACLs are asked for in turn, so that every request
// misses, reads its file and evicts the least recently used one. The plain
// baseline is reading the same files in the same order without the cache
// (BM_ReadManyUncached). Goal: a miss costs at most 1.5 times that read at
// either limit (finding the file to evict must not grow with the limit).
// "KiB/file" is what each file held adds to the resident memory, measured
// once as the cache first fills.
std::string ManyAclPath(int i) { return "C:\\many\\$QUIRN$.ACL\\d" + std::to_string(i) + ".htm"; }

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::vector<std::string> ManyAcls(int count) {
  Installation& installation = Shared();
  static int written = 0;
  for (; written < count; ++written) {
    installation.prefix.WriteFile(installation.prefix.DriveC("many\\$QUIRN$.ACL\\d" + std::to_string(written) + ".htm"),
                                  "Allow-user:\t*, *, 10.1.*.*, Default\r\n");
  }
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(ManyAclPath(i));
  return paths;
}

void BM_MissEvicting(benchmark::State& state) {
  const int limit = static_cast<int>(state.range(0));
  std::vector<std::string> paths = ManyAcls(2 * limit);
  SetAclCacheLimit(limit);
  FlushAclCache();
  static std::map<int, double> perFile;
  long before = ResidentKiB();
  for (int i = 0; i < limit; ++i) {
    AcquireCachedAcl(paths[i].c_str());
    ReleaseCachedAcl();
  }
  if (!perFile.count(limit)) perFile[limit] = static_cast<double>(ResidentKiB() - before) / limit;
  size_t next = static_cast<size_t>(limit);
  for (auto _ : state) {
    benchmark::DoNotOptimize(AcquireCachedAcl(paths[next].c_str()));
    ReleaseCachedAcl();
    next = next + 1 == paths.size() ? 0 : next + 1;
  }
  state.counters["cached"] = AclCacheCount();
  state.counters["KiB/file"] = perFile[limit];
  SetAclCacheLimit(kAclCacheLimit);
  FlushAclCache();
}
BENCHMARK(BM_MissEvicting)->Arg(100)->Arg(32768);

void BM_ReadManyUncached(benchmark::State& state) {
  std::vector<std::string> paths = ManyAcls(2 * static_cast<int>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    AclFileOwner file(ReadAclFile(paths[next].c_str()));
    benchmark::DoNotOptimize(file.get());
    next = next + 1 == paths.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_ReadManyUncached)->Arg(100)->Arg(32768);

}  // namespace

BENCHMARK_MAIN();
