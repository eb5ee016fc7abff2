#include "platform/shared_names.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/prefix.h"
#include "platform/win32_errno.h"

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

Status SharedObjectName(const char* name, const char* kind, uint32_t maxName,
                        std::string* native) {
  if (!name || !*name) return kInvalidName;
  size_t length = strnlen(name, maxName + 1);
  if (length > maxName || strchr(name, '/')) return kInvalidName;
  *native = SharedObjectHead() + kind + name;
  return kOk;
}

Status SharedObjectError(int err) {
  if (err == ENOENT) return kFileNotFound;
  if (err == ENAMETOOLONG) return kInvalidName;
  return StatusFromErrno(err, std::string());
}

Status UnlinkSharedObject(const char* name, const char* kind, uint32_t maxName) {
  std::string native;
  Status s = SharedObjectName(name, kind, maxName, &native);
  if (s != kOk) return s;
  if (shm_unlink(native.c_str()) != 0) return SharedObjectError(errno);
  return kOk;
}

}  // namespace platform
