// The number of threads of this process: a search must leave none behind.
#pragma once
#include <dirent.h>

namespace findtest {

inline int ThreadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

}  // namespace findtest
