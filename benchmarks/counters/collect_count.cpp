// Calls Collect a given number of times for one query, so that callgrind
// (collect_instructions.sh) can count the instructions of one call:
//   collect_count Global|Items|Foreign COUNT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "counters/vantctrs.h"
#include "platform/shm.h"
#include "tests/support/test_prefix.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: collect_count Global|Items|Foreign COUNT\n");
    return 2;
  }
  const char16_t* query = strcmp(argv[1], "Global") == 0   ? u"Global"
                          : strcmp(argv[1], "Items") == 0  ? u"230 232 238 998 1000"
                          : strcmp(argv[1], "Foreign") == 0 ? u"Foreign"
                                                           : nullptr;
  int count = atoi(argv[2]);
  if (!query || count <= 0) {
    fprintf(stderr, "collect_count: unknown query or count\n");
    return 2;
  }
  testsupport::TempPrefix prefix;
  prefix.Reg(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance]\n"
      "\"First Counter\"=dword:000003e8\n"
      "\"First Help\"=dword:000003e9\n");
  platform::SharedMemoryHandle block = nullptr;
  if (platform::CreateSharedMemory(vantctrs::kCounterBlockName, vantctrs::kCounterBlockLength,
                                   &block) != 0 ||
      OpenVantoriaPerformanceData(nullptr) != 0) {
    fprintf(stderr, "collect_count: cannot set up the counter provider\n");
    return 1;
  }
  std::vector<uint8_t> buffer(4096);
  uint32_t objects = 0;
  for (int i = 0; i < count; ++i) {
    void* data = buffer.data();
    uint32_t bytes = static_cast<uint32_t>(buffer.size());
    CollectVantoriaPerformanceData(query, &data, &bytes, &objects);
  }
  CloseVantoriaPerformanceData();
  platform::CloseSharedMemory(block);
  platform::DeleteSharedMemory(vantctrs::kCounterBlockName);
  printf("%s objects=%u\n", argv[1], objects);
  return 0;
}
