#include "platform/shared_names.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>

#include "platform/prefix.h"

namespace platform {

namespace {

std::string CanonicalPrefix() {
  std::string prefix = PrefixDir();
  char resolved[PATH_MAX];
  if (realpath(prefix.c_str(), resolved)) return resolved;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

// FNV-1a: short, stable across runs and builds, and spreads similar paths.
uint64_t HashText(const std::string& text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::string SharedObjectHead() {
  char head[40];
  snprintf(head, sizeof head, "/vantoria-%016llx-",
           static_cast<unsigned long long>(HashText(CanonicalPrefix())));
  return head;
}

}  // namespace platform
