// One Collect call of the counter provider, as the performance library makes
// it for every sample: a Global request, and a request by title index list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "counters/vantctrs.h"
#include "platform/shm.h"
#include "tests/support/test_prefix.h"

namespace {

// A prefix with the Performance values and a counter block, the provider
// opened on it.
struct Installation {
  testsupport::TempPrefix prefix;
  platform::SharedMemoryHandle block = nullptr;

  Installation() {
    prefix.Reg(
        "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
        "\"First Counter\"=dword:000003e8\n"
        "\"First Help\"=dword:000003e9\n");
    if (platform::CreateSharedMemory(vantctrs::kCounterBlockName, vantctrs::kCounterBlockLength,
                                     &block) != 0 ||
        OpenVantoriaPerformanceData(nullptr) != 0) {
      fprintf(stderr, "cannot set up the counter provider\n");
      abort();
    }
  }
  ~Installation() {
    CloseVantoriaPerformanceData();
    platform::CloseSharedMemory(block);
    platform::DeleteSharedMemory(vantctrs::kCounterBlockName);
  }
};

void Run(benchmark::State& state, const char16_t* valueName) {
  Installation installation;
  std::vector<uint8_t> buffer(4096);
  int64_t copied = 0;
  for (auto _ : state) {
    void* data = buffer.data();
    uint32_t bytes = static_cast<uint32_t>(buffer.size());
    uint32_t objects = 0;
    uint32_t s = CollectVantoriaPerformanceData(valueName, &data, &bytes, &objects);
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(data);
    benchmark::ClobberMemory();
    copied += bytes;
  }
  state.SetBytesProcessed(copied);
}

void BM_CollectGlobal(benchmark::State& state) { Run(state, u"Global"); }
void BM_CollectItems(benchmark::State& state) { Run(state, u"230 232 238 998 1000"); }
void BM_CollectForeign(benchmark::State& state) { Run(state, u"Foreign"); }

BENCHMARK(BM_CollectGlobal);
BENCHMARK(BM_CollectItems);
BENCHMARK(BM_CollectForeign);

}  // namespace

BENCHMARK_MAIN();
