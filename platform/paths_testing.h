// Hooks for tests of path resolution's directory indexes.
#pragma once
#include <cstdint>

namespace platform::paths_testing {

// How much older than the present a directory must be, when it is read, for
// its listing to be kept (negative: the default of two seconds). Tests make
// it short so that a folder can be old enough without waiting.
void SetTimestampGrain(int64_t nanoseconds);

// Directory listings read so far by the resolution of components that do
// not match exactly.
uint64_t ListingsRead();

}  // namespace platform::paths_testing
