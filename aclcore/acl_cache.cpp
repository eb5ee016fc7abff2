#include "aclcore/acl_cache.h"

#include <atomic>
#include <cstring>
#include <new>

#include "aclcore/acl_file.h"
#include "aclcore/acl_text.h"
#include "platform/named_mutex.h"

namespace {

// The list is kept doubly linked beside the files' own `next` chain (which
// stays in list order), and hashed by path, so that a hit, a move to the
// front and the eviction of the last file take the same time at 100 files
// as at one. Order, eviction and results are those of the plain list.
struct CacheNode {
  AclFile* file;
  uint64_t hash;
  CacheNode* prev;
  CacheNode* next;
  CacheNode* bucketNext;
};

constexpr int kBuckets = 256;  // a power of two, over twice the limit

struct CacheState {
  CacheNode* head;
  CacheNode* tail;
  int count;
  CacheNode* buckets[kBuckets];
  CacheState* setAside;  // an older state left by a dead owner
};

platform::NamedMutexHandle cacheLock = nullptr;
CacheState* state = nullptr;
// States whose owner died holding the lock: kept, never walked or freed.
CacheState* abandonedStates = nullptr;
std::atomic<uint32_t> waitMs{kAclCacheWaitMs};

// FNV-1a over the case-folded path.
uint64_t PathHash(const char* path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char* p = path; *p; ++p) {
    hash ^= static_cast<unsigned char>(aclcore::FoldCase(*p));
    hash *= 0x100000001b3ull;
  }
  return hash;
}

CacheNode*& Bucket(uint64_t hash) { return state->buckets[hash & (kBuckets - 1)]; }

void PushFront(CacheNode* node) {
  node->prev = nullptr;
  node->next = state->head;
  node->file->next = state->head ? state->head->file : nullptr;
  if (state->head) state->head->prev = node;
  state->head = node;
  if (!state->tail) state->tail = node;
}

void Unlink(CacheNode* node) {
  if (node->prev) {
    node->prev->next = node->next;
    node->prev->file->next = node->next ? node->next->file : nullptr;
  } else {
    state->head = node->next;
  }
  if (node->next) {
    node->next->prev = node->prev;
  } else {
    state->tail = node->prev;
  }
  node->prev = node->next = nullptr;
  node->file->next = nullptr;
}

void Unhash(CacheNode* node) {
  for (CacheNode** link = &Bucket(node->hash); *link; link = &(*link)->bucketNext) {
    if (*link == node) {
      *link = node->bucketNext;
      return;
    }
  }
}

CacheNode* Find(const char* path, uint64_t hash) {
  for (CacheNode* node = Bucket(hash); node; node = node->bucketNext) {
    if (node->hash == hash && EqualNoCase(node->file->path, path)) return node;
  }
  return nullptr;
}

void FreeNode(CacheNode* node) {
  FreeAclFile(node->file);
  delete node;
}

void FreeEverything() {
  CacheNode* node = state->head;
  while (node) {
    CacheNode* next = node->next;
    FreeNode(node);
    node = next;
  }
  state->head = state->tail = nullptr;
  state->count = 0;
  memset(state->buckets, 0, sizeof state->buckets);
}

// The owner died holding the lock, perhaps half-way through a change: its
// list is set aside as it is and the cache goes on empty.
bool DropAbandonedList() {
  auto* fresh = new (std::nothrow) CacheState{};
  if (!fresh) return false;
  state->setAside = abandonedStates;
  abandonedStates = state;
  state = fresh;
  return true;
}

// kWaitObject0 once the lock is ours (an abandoned one after dropping the
// list), else the wait's result.
uint32_t Lock() {
  if (!cacheLock) return platform::kWaitFailed;
  uint32_t wait = platform::WaitForNamedMutex(cacheLock, waitMs.load());
  if (wait == platform::kWaitAbandoned) {
    if (!DropAbandonedList()) {
      platform::ReleaseNamedMutex(cacheLock);
      return platform::kWaitFailed;
    }
    return platform::kWaitObject0;
  }
  return wait;
}

}  // namespace

platform::Status StartAclCache() {
  if (cacheLock) return platform::kOk;
  auto* fresh = new (std::nothrow) CacheState{};
  if (!fresh) return platform::kNotEnoughMemory;
  platform::NamedMutexHandle lock = nullptr;
  platform::Status status = platform::CreateNamedMutex(kAclCacheMutexName, &lock);
  if (status != platform::kOk) {
    delete fresh;
    return status;
  }
  state = fresh;
  cacheLock = lock;
  return platform::kOk;
}

void StopAclCache() {
  if (!cacheLock) return;
  FlushAclCache();
  platform::CloseNamedMutex(cacheLock);
  cacheLock = nullptr;
  delete state;
  state = nullptr;
}

AclFile* AcquireCachedAcl(const char* path) {
  if (!path || Lock() != platform::kWaitObject0) return nullptr;
  uint64_t hash = PathHash(path);
  if (CacheNode* node = Find(path, hash)) {
    if (node != state->head) {
      Unlink(node);
      PushFront(node);
    }
    return node->file;
  }

  AclFile* file = ReadAclFile(path);
  auto* node = file ? new (std::nothrow) CacheNode{file, hash, nullptr, nullptr, nullptr} : nullptr;
  if (!node) {
    FreeAclFile(file);
    platform::ReleaseNamedMutex(cacheLock);
    return nullptr;
  }
  // Keyed by the file's own copy of the path, which later lookups compare.
  node->hash = PathHash(file->path);
  node->bucketNext = Bucket(node->hash);
  Bucket(node->hash) = node;
  PushFront(node);
  state->count++;
  return file;
}

void ReleaseCachedAcl() {
  if (!cacheLock) return;
  if (state->count > kAclCacheLimit && state->tail) {
    CacheNode* last = state->tail;
    Unhash(last);
    Unlink(last);
    FreeNode(last);
    state->count--;
  }
  platform::ReleaseNamedMutex(cacheLock);
}

uint32_t FlushAclCache() {
  uint32_t wait = Lock();
  if (wait != platform::kWaitObject0) return wait;
  FreeEverything();
  platform::ReleaseNamedMutex(cacheLock);
  return 0;
}

int AclCacheCount() {
  if (Lock() != platform::kWaitObject0) return -1;
  int count = state->count;
  platform::ReleaseNamedMutex(cacheLock);
  return count;
}

void SetAclCacheWait(uint32_t milliseconds) { waitMs.store(milliseconds); }
