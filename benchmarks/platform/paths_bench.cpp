// Path resolution beside stat() of the native path, in the same run.
//
// Goals:
//   - FileExists of a drive path that exists: at most 2x stat() of the
//     native path (BM_FileExistsHit against BM_StatHit).
//   - FileExists of a missing ACL file below a folder of n files, whose
//     "$QUIRN$.ACL" folder is missing too: at most 3x stat() of the native
//     path, and flat from 10 to 10,000 files (BM_FileExistsMissing/n against
//     BM_StatMissing/n).
//   - What aclinfo asks for 1,000 files of one 10,000-file folder (the
//     file's attributes, then whether its File ACL exists): about the same
//     without a "$QUIRN$.ACL" folder as with an empty one.
// The folders are made, then left alone for three seconds: the directory
// indexes are trusted only once a folder is older than the timestamps' grain,
// as the server meets them.
// Run it in a normal (not sanitizer) build, e.g.
//   paths_bench --benchmark_repetitions=5 --benchmark_min_time=0.3
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

struct Installation {
  testsupport::TempPrefix prefix;
  Installation() {
    prefix.WriteFile(prefix.DriveC("www/docs/index.htm"), "<html>");
    for (int n : {10, 1000, 10000}) {
      for (int i = 0; i < n; ++i) {
        prefix.WriteFile(prefix.DriveC("big" + std::to_string(n) + "/page" + std::to_string(i) + ".htm"), "");
      }
    }
    // The same 10,000 files beside an empty "$QUIRN$.ACL" folder.
    for (int i = 0; i < 10000; ++i) {
      prefix.WriteFile(prefix.DriveC("withacl/page" + std::to_string(i) + ".htm"), "");
    }
    mkdir(prefix.DriveC("withacl/$QUIRN$.ACL").c_str(), 0777);
    sleep(3);
  }
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

void BM_StatHit(benchmark::State& state) {
  const std::string native = Shared().prefix.DriveC("www/docs/index.htm");
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(stat(native.c_str(), &st));
  }
}
BENCHMARK(BM_StatHit);

void BM_FileExistsHit(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(platform::FileExists("C:\\www\\docs\\index.htm"));
}
BENCHMARK(BM_FileExistsHit);

// The same file named in another case: resolved through the folders' indexes.
void BM_FileExistsOtherCase(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(platform::FileExists("C:\\WWW\\Docs\\INDEX.HTM"));
}
BENCHMARK(BM_FileExistsOtherCase);

std::string MissingBelow(int n) { return "big" + std::to_string(n) + "/$QUIRN$.ACL/page1.htm"; }

void BM_StatMissing(benchmark::State& state) {
  const std::string native = Shared().prefix.DriveC(MissingBelow(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(stat(native.c_str(), &st));
  }
}
BENCHMARK(BM_StatMissing)->Arg(10)->Arg(1000)->Arg(10000);

void BM_FileExistsMissing(benchmark::State& state) {
  Shared();
  std::string path = "C:\\" + MissingBelow(static_cast<int>(state.range(0)));
  for (char& c : path) c = c == '/' ? '\\' : c;
  for (auto _ : state) benchmark::DoNotOptimize(platform::FileExists(path.c_str()));
}
BENCHMARK(BM_FileExistsMissing)->Arg(10)->Arg(1000)->Arg(10000);

// Per iteration, 1,000 files: GetFileAttributes of the file, then
// FileExists of its File ACL.
void AclinfoLookups(benchmark::State& state, const char* folder) {
  Shared();
  std::string objects[1000];
  std::string acls[1000];
  for (int i = 0; i < 1000; ++i) {
    objects[i] = std::string("C:\\") + folder + "\\page" + std::to_string(i * 10) + ".htm";
    acls[i] = std::string("C:\\") + folder + "\\$QUIRN$.ACL\\page" + std::to_string(i * 10) + ".htm";
  }
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(platform::GetFileAttributes(objects[i].c_str()));
      benchmark::DoNotOptimize(platform::FileExists(acls[i].c_str()));
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_AclinfoNoAclFolder(benchmark::State& state) { AclinfoLookups(state, "big10000"); }
void BM_AclinfoEmptyAclFolder(benchmark::State& state) { AclinfoLookups(state, "withacl"); }
BENCHMARK(BM_AclinfoNoAclFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AclinfoEmptyAclFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
