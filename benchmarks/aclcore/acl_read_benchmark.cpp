// ReadAclFile beside two baselines on the same bytes: splitting them into
// lines in memory, and reading them line by line through the same text
// stream without parsing. The reader's goal is within 3x the stream baseline.
// Run it in a normal (not sanitizer) build, e.g.
//   aclcore_benchmark --benchmark_repetitions=10 --benchmark_min_time=0.3
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <utility>

#include "aclcore/acl_file.h"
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

struct Fixture {
  testsupport::TempPrefix prefix;
  std::string bytes;
  std::string path;
  explicit Fixture(int lines) : bytes(MakeAcl(lines)) {
    path = prefix.DriveC("www\\bench.acl");
    prefix.WriteFile(path, bytes);
  }
};

Fixture& FixtureFor(int lines) {
  static Fixture small(20);
  static Fixture large(10000);
  return lines == 20 ? small : large;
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
BENCHMARK(BM_BaselineStreamLines)->Arg(20)->Arg(10000);
BENCHMARK(BM_BaselineSplitInMemory)->Arg(20)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
