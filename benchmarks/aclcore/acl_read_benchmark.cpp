// ReadAclFile beside the plain baseline a user would write, an fgets loop
// over the same file, and two more: splitting the bytes into lines in memory,
// and reading them line by line through the same text stream without
// parsing. Goal: ReadAclFile of 10,000 lines within 3x the fgets loop.
//
// The editor's reader with its entry table (what "aclinfo --check" runs) on
// 2,000 and 8,000 distinct entries. Goal: 8,000 entries within 4.5x the
// time of 2,000 (linear; a quadratic duplicate test gives 16x).
// Run it in a normal (not sanitizer) build, e.g.
//   aclcore_benchmark --benchmark_repetitions=10 --benchmark_min_time=0.3
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "include/bounded.h"
#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

std::string MakeAcl(int lines) {
  static const char* const kLines[] = {
      "Allow-user:\tGET, joe, *, Default\r\n",
      "Allow-group:\tPOST, webmasters, 192.168.*.*, Staff\r\n",
      "Reject-user:\t*, *, *.badhost.example.com, *\r\n",
      "Allow-user:\tHEAD, +, *, Default\r\n",
      "Reject-group:\tGET, contractors, 10.0.*.*, Default\r\n",
  };
  std::string text = "Redirect-to:\thttp://www.example.com/moved/index.htm\r\n";
  for (int i = 1; i < lines; ++i) text += kLines[i % 5];
  return text;
}

// `lines` entries that all differ, as a long hand-written file has them.
std::string MakeDistinctAcl(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "Allow-user:\tGET, user" + std::to_string(i) + ", 10.0.*.*, Default\r\n";
  }
  return text;
}

testsupport::TempPrefix& Prefix();

struct Fixture {
  testsupport::TempPrefix& prefix = Prefix();
  std::string bytes;
  std::string path;    // drive form
  std::string native;
  Fixture(std::string text, const std::string& name) : bytes(std::move(text)) {
    native = prefix.DriveC("www/" + name);
    path = "C:\\www\\" + name;
    prefix.WriteFile(native, bytes);
  }
};

// One prefix for every fixture, so that drive paths find them all.
testsupport::TempPrefix& Prefix() {
  static testsupport::TempPrefix prefix;
  return prefix;
}

Fixture& FixtureFor(int lines) {
  static Fixture small(MakeAcl(20), "small.acl");
  static Fixture large(MakeAcl(10000), "large.acl");
  return lines == 20 ? small : large;
}

Fixture& DistinctFixture(int lines) {
  static Fixture two(MakeDistinctAcl(2000), "two.acl");
  static Fixture eight(MakeDistinctAcl(8000), "eight.acl");
  return lines == 2000 ? two : eight;
}

size_t FgetsLines(const std::string& native) {
  FILE* f = fopen(native.c_str(), "r");
  if (!f) return 0;
  char line[kLenientPieceChars + 1];
  size_t count = 0;
  while (fgets(line, sizeof line, f)) count += line[0] != '\0';
  fclose(f);
  return count;
}

void BM_ReadAclFile(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    AclFileOwner file(ReadAclFile(f.path.c_str()));
    if (!file) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(file.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

// As the server's cache replaces a file: the previous result is released
// only after the next one has been read, so the allocator keeps its memory
// instead of handing it back to the system on every round.
void BM_ReadAclFileReplacing(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
  AclFileOwner previous;
  for (auto _ : state) {
    AclFileOwner file(ReadAclFile(f.path.c_str()));
    if (!file) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(file.get());
    previous = std::move(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_BaselineFgets(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FgetsLines(f.native));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_StrictWithTable(benchmark::State& state) {
  Fixture& f = DistinctFixture(static_cast<int>(state.range(0)));
  struct Counts {
    int lines = 0;
    int warnings = 0;
  } counts;
  AclListSink sink{&counts,
                   [](void* c, const char*, bool, long) { static_cast<Counts*>(c)->lines++; },
                   [](void*, const char*) { return false; },
                   [](void* c, int, const char*) { static_cast<Counts*>(c)->warnings++; }};
  for (auto _ : state) {
    AclEntryTable table{};
    CreateEntryTable(&table, kAclTableInitialSlots);
    uint32_t error = 0;
    benchmark::DoNotOptimize(ReadAclIntoSink(f.path.c_str(), &sink, &table, &error));
    FreeEntryTable(&table);
  }
  if (counts.warnings != 0) state.SkipWithError("unexpected warnings");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StrictBaselineFgets(benchmark::State& state) {
  Fixture& f = DistinctFixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FgetsLines(f.native));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BaselineStreamLines(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::TextFile* stream = platform::OpenText(f.path.c_str(), "r");
    if (!stream) state.SkipWithError("open failed");
    char line[kLenientPieceChars + 1];
    size_t count = 0;
    while (platform::ReadLine(stream, line, sizeof line)) count += line[0] != '\0';
    platform::CloseText(stream);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_BaselineSplitInMemory(benchmark::State& state) {
  Fixture& f = FixtureFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    size_t count = 0;
    const char* p = f.bytes.data();
    const char* end = p + f.bytes.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
      ++count;
      p = nl ? nl + 1 : end;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

BENCHMARK(BM_ReadAclFile)->Arg(20)->Arg(10000);
BENCHMARK(BM_ReadAclFileReplacing)->Arg(20)->Arg(10000);
BENCHMARK(BM_BaselineFgets)->Arg(20)->Arg(10000);
BENCHMARK(BM_BaselineStreamLines)->Arg(20)->Arg(10000);
BENCHMARK(BM_StrictWithTable)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictBaselineFgets)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselineSplitInMemory)->Arg(20)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
