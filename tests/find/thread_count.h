// The number of threads of this process: a search must leave none behind.
#pragma once
#include <dirent.h>

#include <chrono>
#include <thread>

namespace findtest {

inline int ThreadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// A joined thread can stay listed for a moment while the kernel finishes its
// exit: waits (at most 2 s) for the count to come down to `expected`, then
// gives it. A thread left running keeps it above.
inline int ThreadCountOnceExited(int expected) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int n = ThreadCount();
  while (n > expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadCount();
  }
  return n;
}

}  // namespace findtest
