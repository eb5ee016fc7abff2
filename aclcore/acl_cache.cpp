#include "aclcore/acl_cache.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "aclcore/acl_cache_testing.h"
#include "aclcore/acl_file.h"
#include "aclcore/acl_text.h"
#include "platform/named_mutex.h"

namespace {

// The list is kept doubly linked beside the files' own `next` chain (which
// stays in list order), and hashed by path, so that a hit, a move to the
// front and the eviction of the last file take the same time at 100 files
// as at one. Order, eviction and results are those of the plain list.
//
// A node counts its holders: each AcquireCachedAcl not yet released. The
// count is kept in stripes, one per group of threads on a cache line of its
// own, so that threads holding the same file do not take one counter from
// each other on every request. A listed node is never freed. One taken off
// the list (evicted or flushed) is freed at once when nobody holds it, else
// it waits among the retired nodes until its last holder is gone; a holder
// never touches the node after giving up its count, so the nodes are freed
// only with the lock, by whoever finds them without holders.
constexpr int kStripes = 16;

struct alignas(64) Stripe {
  std::atomic<int> holders{0};
};

struct CacheNode {
  AclFile* file;
  uint64_t hash;
  CacheNode* prev = nullptr;
  CacheNode* next = nullptr;
  CacheNode* bucketNext = nullptr;
  std::atomic<bool> listed{false};
  CacheNode* retiredNext = nullptr;
  Stripe stripes[kStripes];

  CacheNode(AclFile* f, uint64_t h) : file(f), hash(h) {}
};

constexpr int kBuckets = 256;  // a power of two, over twice the limit

struct CacheState {
  CacheNode* head;
  CacheNode* tail;
  int count;
  uint64_t generation;  // counts the flushes of this state
  CacheNode* buckets[kBuckets];
  CacheState* setAside;  // an older state left by a dead owner
};

platform::NamedMutexHandle cacheLock = nullptr;
CacheState* state = nullptr;
// States whose owner died holding the lock: kept, never walked or freed.
CacheState* abandonedStates = nullptr;
std::atomic<uint32_t> waitMs{kAclCacheWaitMs};
// The listed count, readable without the lock: a release takes the lock
// only when there is a file to evict.
std::atomic<int> listedCount{0};

// The files this thread has acquired and not yet released, latest last.
struct Held {
  CacheNode* node;
  int stripe;
};
thread_local std::vector<Held> held;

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
    if (node->hash != hash) continue;
    // Mostly asked for as it was first read: the plain compare settles it
    // quickly, and this runs with the lock held.
    if (strcmp(node->file->path, path) == 0 || EqualNoCase(node->file->path, path)) return node;
  }
  return nullptr;
}

// This thread's stripe.
int MyStripe() {
  static std::atomic<int> nextStripe{0};
  thread_local int stripe = nextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
  return stripe;
}

// Nodes off the list that were still held, guarded by the lock.
CacheNode* retired = nullptr;

void FreeNode(CacheNode* node) {
  FreeAclFile(node->file);
  delete node;
}

bool NoHolders(CacheNode* node) {
  for (Stripe& stripe : node->stripes) {
    if (stripe.holders.load(std::memory_order_acquire) != 0) return false;
  }
  return true;
}

// With the lock: frees the retired nodes nobody holds any longer.
void Reclaim() {
  for (CacheNode** link = &retired; *link;) {
    CacheNode* node = *link;
    if (NoHolders(node)) {
      *link = node->retiredNext;
      FreeNode(node);
    } else {
      link = &node->retiredNext;
    }
  }
}

// With the lock: a node just taken off the list joins the retired ones
// (Reclaim frees it when nobody holds it).
void Unlisted(CacheNode* node) {
  node->listed.store(false, std::memory_order_release);
  node->retiredNext = retired;
  retired = node;
}

void AddHolder(CacheNode* node, int stripe) {
  node->stripes[stripe].holders.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Lock(uint32_t milliseconds);
void Unlock();

// Gives up one count; the node is not touched after that. The holder of a
// node already off the list sees to the retired ones.
void DropHolder(CacheNode* node, int stripe) {
  bool wasListed = node->listed.load(std::memory_order_acquire);
  node->stripes[stripe].holders.fetch_sub(1, std::memory_order_release);
  if (wasListed || !cacheLock) return;
  if (Lock(kAclCacheWaitMs) != platform::kWaitObject0) return;
  Reclaim();
  Unlock();
}

void SetCount(int count) {
  state->count = count;
  listedCount.store(count, std::memory_order_relaxed);
}

// Takes a node off the list (with the lock).
void Evict(CacheNode* node) {
  Unhash(node);
  Unlink(node);
  SetCount(state->count - 1);
  Unlisted(node);
  Reclaim();
}

void FreeEverything() {
  CacheNode* node = state->head;
  while (node) {
    CacheNode* next = node->next;
    node->prev = node->next = nullptr;
    node->file->next = nullptr;
    Unlisted(node);
    node = next;
  }
  Reclaim();
  state->head = state->tail = nullptr;
  SetCount(0);
  state->generation++;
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
  listedCount.store(0, std::memory_order_relaxed);
  return true;
}

// kWaitObject0 once the lock is ours (an abandoned one after dropping the
// list), else the wait's result.
uint32_t Lock(uint32_t milliseconds) {
  if (!cacheLock) return platform::kWaitFailed;
  uint32_t wait = platform::WaitForNamedMutex(cacheLock, milliseconds);
  if (wait == platform::kWaitAbandoned) {
    if (!DropAbandonedList()) {
      platform::ReleaseNamedMutex(cacheLock);
      return platform::kWaitFailed;
    }
    return platform::kWaitObject0;
  }
  return wait;
}

uint32_t Lock() { return Lock(waitMs.load()); }

void Unlock() { platform::ReleaseNamedMutex(cacheLock); }

// Counts this thread as a holder (with the lock, while the node is listed,
// or on a node of its own).
Held Hold(CacheNode* node) {
  int stripe = MyStripe();
  AddHolder(node, stripe);
  return {node, stripe};
}

// Notes the holding for the release (after the lock is given back).
AclFile* Keep(Held holding) {
  held.push_back(holding);
  return holding.node->file;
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
  listedCount.store(0, std::memory_order_relaxed);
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
  if (!path) return nullptr;
  uint64_t hash = PathHash(path);
  if (Lock() != platform::kWaitObject0) return nullptr;
  if (CacheNode* node = Find(path, hash)) {
    if (node != state->head) {
      Unlink(node);
      PushFront(node);
    }
    Held holding = Hold(node);
    Unlock();
    return Keep(holding);
  }
  const CacheState* seen = state;
  uint64_t generation = state->generation;
  Unlock();

  // Read without the lock; other threads go on meanwhile.
  AclFile* file = ReadAclFile(path);
  auto* node = file ? new (std::nothrow) CacheNode(file, PathHash(file->path)) : nullptr;
  if (!node) {
    FreeAclFile(file);
    return nullptr;
  }
  if (Lock() != platform::kWaitObject0) {
    FreeNode(node);
    return nullptr;
  }
  if (state != seen || state->generation != generation) {
    // Flushed while it was read: it may be older than the flush, so it
    // serves this request only and goes with its release.
    Held holding = Hold(node);
    Unlisted(node);  // freed by the reclaim after its release
    Unlock();
    return Keep(holding);
  }
  if (CacheNode* other = Find(path, hash)) {
    // Another thread read it meanwhile: its copy is the one cached.
    if (other != state->head) {
      Unlink(other);
      PushFront(other);
    }
    Held holding = Hold(other);
    Unlock();
    FreeNode(node);
    return Keep(holding);
  }
  // Keyed by the file's own copy of the path, which later lookups compare.
  node->listed.store(true, std::memory_order_relaxed);
  node->bucketNext = Bucket(node->hash);
  Bucket(node->hash) = node;
  PushFront(node);
  SetCount(state->count + 1);
  Held holding = Hold(node);
  Unlock();
  return Keep(holding);
}

void ReleaseCachedAcl() {
  if (!held.empty()) {
    Held last = held.back();
    held.pop_back();
    DropHolder(last.node, last.stripe);
  }
  if (!cacheLock || listedCount.load(std::memory_order_relaxed) <= kAclCacheLimit) return;
  // Over the limit: one eviction, whatever the wait setting.
  if (Lock(kAclCacheWaitMs) != platform::kWaitObject0) return;
  if (state->count > kAclCacheLimit && state->tail) Evict(state->tail);
  Unlock();
}

uint32_t FlushAclCache() {
  uint32_t wait = Lock();
  if (wait != platform::kWaitObject0) return wait;
  FreeEverything();
  Unlock();
  return 0;
}

int AclCacheCount() {
  if (Lock() != platform::kWaitObject0) return -1;
  int count = state->count;
  Unlock();
  return count;
}

void SetAclCacheWait(uint32_t milliseconds) { waitMs.store(milliseconds); }

int RetiredAclCount() {
  if (Lock() != platform::kWaitObject0) return -1;
  int count = 0;
  for (CacheNode* node = retired; node; node = node->retiredNext) ++count;
  Unlock();
  return count;
}
