// The ACL cache: parsed files shared by reference, the lock held only to find and release.
#include "aclcore/acl_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "aclcore/acl_cache_testing.h"
#include "aclcore/acl_file.h"
#include "aclcore/acl_text.h"
#include "platform/named_mutex.h"

namespace {

// A hit takes no lock. The listed files are hashed by path into buckets that
// a hit walks without the lock, checked by a sequence count that every change
// of the buckets makes odd while it lasts: a hit that saw the count even and
// unchanged across its walk and its holder count found a listed file, and one
// that did not asks again under the lock. A hit is also made under the lock
// whenever anyone owns it, so that a request still waits for (or times out
// on) an owner as when every request took the lock.
//
// Recency is a stamp per file from one clock: a use stamps its file unless it
// carries the latest stamp already (then it is the most recent file and the
// order is as it was), and the eviction takes the file of the oldest stamp,
// the one the list's tail would be. So repeated hits on one file write nothing
// shared.
//
// A node counts its holders: each AcquireCachedAcl not yet released. The
// count is kept in stripes, one per group of threads on a cache line of its
// own, so that threads holding the same file do not take one counter from
// each other on every request. A listed node is never freed. One taken off
// the list (evicted or flushed) is freed at once when nobody holds it, else
// it waits among the retired nodes until its last holder is gone; a holder
// never touches the file after giving up its count, so the files are freed
// only with the lock, by whoever finds them without holders. Nodes are
// kept for reuse rather than freed, so that a hit walking a bucket as it
// changes reads a node, never freed memory; a count it adds to a node that
// changed meanwhile is taken back at once.
constexpr int kStripes = 16;
// Files a flush frees per hold of the lock.
constexpr int kRetiredPerTurn = 128;

struct alignas(64) Stripe {
  std::atomic<int> holders{0};
};

struct CacheNode {
  // Read by hits: written only while the sequence count is odd (stamp by
  // hits too, when it changes).
  std::atomic<AclFile*> file{nullptr};
  std::atomic<uint64_t> hash{0};
  std::atomic<CacheNode*> bucketNext{nullptr};
  std::atomic<uint64_t> stamp{0};
  std::atomic<bool> listed{false};
  // With the lock only.
  CacheNode* prev = nullptr;
  CacheNode* next = nullptr;
  CacheNode* retiredNext = nullptr;
  Stripe stripes[kStripes];
};

// Buckets: a power of two, at least twice the limit, so that a hit walks a
// node or two.
uint32_t BucketsFor(int limit) {
  uint32_t buckets = 256;
  while (buckets < 2u * static_cast<uint32_t>(limit)) buckets *= 2;
  return buckets;
}

// One of the oldest listed nodes, with its stamp when it was found so.
struct Victim {
  uint64_t stamp;
  CacheNode* node;
};

// How many of the oldest nodes one search of the list keeps for the
// evictions after it.
int VictimsFor(int limit) { return limit / 2 > 32 ? limit / 2 : 32; }

struct CacheState {
  CacheNode* head = nullptr;  // the listed nodes, in no order
  int count = 0;
  int limit = kAclCacheLimit;
  uint64_t generation = 0;  // counts the flushes of this state
  uint32_t bucketMask = 0;
  std::atomic<CacheNode*>* buckets = nullptr;
  // The oldest listed nodes as the last search of the list found them,
  // oldest first, from victimNext on (with the lock).
  Victim* victims = nullptr;
  int victimCount = 0;
  int victimNext = 0;
  CacheState* setAside = nullptr;  // an older state: left by a dead owner, or of another limit
};

// A state for `limit` files, or null when memory runs out.
CacheState* NewState(int limit) {
  auto* fresh = new (std::nothrow) CacheState;
  if (!fresh) return nullptr;
  uint32_t buckets = BucketsFor(limit);
  fresh->buckets = new (std::nothrow) std::atomic<CacheNode*>[buckets];
  fresh->victims = new (std::nothrow) Victim[VictimsFor(limit)];
  if (!fresh->buckets || !fresh->victims) {
    delete[] fresh->buckets;
    delete[] fresh->victims;
    delete fresh;
    return nullptr;
  }
  for (uint32_t i = 0; i < buckets; ++i) fresh->buckets[i].store(nullptr, std::memory_order_relaxed);
  fresh->limit = limit;
  fresh->bucketMask = buckets - 1;
  return fresh;
}

void DeleteState(CacheState* s) {
  delete[] s->buckets;
  delete[] s->victims;
  delete s;
}

platform::NamedMutexHandle cacheLock = nullptr;
std::atomic<CacheState*> state{nullptr};
// States whose owner died holding the lock: kept, never walked or freed.
CacheState* abandonedStates = nullptr;
// The limit the next start or flush puts in place.
std::atomic<int> wantedLimit{kAclCacheLimit};
// The limit in place, readable without the lock.
std::atomic<int> liveLimit{kAclCacheLimit};
std::atomic<uint32_t> waitMs{kAclCacheWaitMs};
// The listed count, readable without the lock: a release takes the lock
// only when there is a file to evict.
std::atomic<int> listedCount{0};

// Odd while the buckets change (with the lock).
alignas(64) std::atomic<uint64_t> sequence{0};
// The stamp of the latest use.
alignas(64) std::atomic<uint64_t> useClock{0};
// Tests only: where a hit without the lock pauses before its check.
std::atomic<void (*)()> hitPause{nullptr};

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

CacheState* Live() { return state.load(std::memory_order_relaxed); }

std::atomic<CacheNode*>& Bucket(CacheState* of, uint64_t hash) { return of->buckets[hash & of->bucketMask]; }

// With the lock, around every change that a hit walking the buckets could see.
// Every store of a change that a hit may read is a release: a hit that
// reads one also reads the odd count or a later one.
void BeginChange() { sequence.fetch_add(1, std::memory_order_seq_cst); }
void EndChange() { sequence.fetch_add(1, std::memory_order_release); }

bool SamePath(CacheNode* node, const char* path) {
  const char* own = node->file.load(std::memory_order_relaxed)->path;
  // Mostly asked for as it was first read: the plain compare settles it
  // quickly.
  return strcmp(own, path) == 0 || EqualNoCase(own, path);
}

// With the lock.
CacheNode* Find(const char* path, uint64_t hash) {
  for (CacheNode* node = Bucket(Live(), hash).load(std::memory_order_relaxed); node;
       node = node->bucketNext.load(std::memory_order_relaxed)) {
    if (node->hash.load(std::memory_order_relaxed) == hash && SamePath(node, path)) return node;
  }
  return nullptr;
}

// Marks a use: nothing is written when the node is the latest used already.
void Touch(CacheNode* node) {
  uint64_t now = useClock.load(std::memory_order_relaxed);
  if (node->stamp.load(std::memory_order_relaxed) == now && now != 0) return;
  node->stamp.store(useClock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// This thread's stripe.
int MyStripe() {
  static std::atomic<int> nextStripe{0};
  thread_local int stripe = nextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
  return stripe;
}

// Nodes off the list that were still held, and nodes kept for reuse,
// guarded by the lock.
CacheNode* retired = nullptr;
CacheNode* spare = nullptr;

// With the lock: a node for `file`, kept apart from the buckets. Its holder
// counts are left as they are: a hit that added to one of them by mistake
// takes it back.
CacheNode* NewNode(AclFile* file) {
  CacheNode* node = spare;
  if (node) {
    spare = node->retiredNext;
  } else {
    node = new (std::nothrow) CacheNode;
    if (!node) return nullptr;
  }
  node->file.store(file, std::memory_order_relaxed);
  node->hash.store(PathHash(file->path), std::memory_order_relaxed);
  node->bucketNext.store(nullptr, std::memory_order_relaxed);
  node->stamp.store(0, std::memory_order_relaxed);
  node->listed.store(false, std::memory_order_relaxed);
  node->prev = node->next = node->retiredNext = nullptr;
  return node;
}

// With the lock: frees the file and keeps the node for reuse.
void FreeNode(CacheNode* node) {
  FreeAclFile(node->file.load(std::memory_order_relaxed));
  node->retiredNext = spare;
  spare = node;
}

bool NoHolders(CacheNode* node) {
  for (Stripe& stripe : node->stripes) {
    if (stripe.holders.load(std::memory_order_seq_cst) != 0) return false;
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

uint32_t Lock(uint32_t milliseconds);
void Unlock();

// Gives up one count; the node is not touched after that. The holder of a
// node already off the list sees to the retired ones, waiting at most
// `milliseconds` for the lock.
void DropHolder(CacheNode* node, int stripe, uint32_t milliseconds = kAclCacheWaitMs) {
  bool wasListed = node->listed.load(std::memory_order_acquire);
  node->stripes[stripe].holders.fetch_sub(1, std::memory_order_release);
  if (wasListed || !cacheLock) return;
  if (Lock(milliseconds) != platform::kWaitObject0) return;
  Reclaim();
  Unlock();
}

void SetCount(int count) {
  Live()->count = count;
  listedCount.store(count, std::memory_order_relaxed);
}

// With the lock and within a change.
void Unhash(CacheNode* node) {
  std::atomic<CacheNode*>* link = &Bucket(Live(), node->hash.load(std::memory_order_relaxed));
  for (CacheNode* at; (at = link->load(std::memory_order_relaxed)) != nullptr; link = &at->bucketNext) {
    if (at == node) {
      link->store(node->bucketNext.load(std::memory_order_relaxed), std::memory_order_release);
      return;
    }
  }
}

void Unlink(CacheNode* node) {
  CacheState* s = Live();
  if (node->prev) {
    node->prev->next = node->next;
  } else {
    s->head = node->next;
  }
  if (node->next) node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}

bool Younger(const Victim& a, const Victim& b) { return a.stamp < b.stamp; }

// With the lock: keeps the oldest listed nodes of `s`, oldest first, as many
// as VictimsFor its limit. One walk of the list serves that many evictions.
void FindVictims(CacheState* s) {
  int most = VictimsFor(s->limit);
  int kept = 0;
  // A heap of the oldest seen so far, the youngest of them on top.
  for (CacheNode* node = s->head; node; node = node->next) {
    Victim v{node->stamp.load(std::memory_order_relaxed), node};
    if (kept < most) {
      s->victims[kept++] = v;
      std::push_heap(s->victims, s->victims + kept, Younger);
    } else if (v.stamp < s->victims[0].stamp) {
      std::pop_heap(s->victims, s->victims + kept, Younger);
      s->victims[kept - 1] = v;
      std::push_heap(s->victims, s->victims + kept, Younger);
    }
  }
  std::sort_heap(s->victims, s->victims + kept, Younger);
  s->victimCount = kept;
  s->victimNext = 0;
}

// With the lock: the least recently used listed node. Stamps only grow, and
// every node not kept as a victim was younger than each victim when they
// were found; so the first victim still listed with the stamp it had then is
// the oldest of all. A victim used since has a stamp of its own now, younger
// than any, and is passed over.
CacheNode* Oldest(CacheState* s) {
  for (int searches = 0; searches < 2; ++searches) {
    while (s->victimNext < s->victimCount) {
      const Victim& v = s->victims[s->victimNext++];
      if (v.node->listed.load(std::memory_order_relaxed) &&
          v.node->stamp.load(std::memory_order_relaxed) == v.stamp) {
        return v.node;
      }
    }
    FindVictims(s);
  }
  return nullptr;
}

// Takes the least recently used node off the list (with the lock).
void EvictOldest() {
  CacheNode* oldest = Oldest(Live());
  if (!oldest) return;
  BeginChange();
  Unhash(oldest);
  Unlisted(oldest);
  EndChange();
  Unlink(oldest);
  SetCount(Live()->count - 1);
  Reclaim();
}

// States of an earlier limit: their nodes all went with the flush that set
// them aside, but a hit may still be walking their buckets. Freed at the stop.
CacheState* earlierStates = nullptr;

// With the lock: empties the cache at once, in the time of clearing its
// buckets, and gives the files it held, still linked, for RetireSome.
// The limit wanted is put in place here, with buckets of its size.
CacheNode* DetachEverything() {
  CacheState* s = Live();
  CacheNode* detached = s->head;
  int limit = wantedLimit.load(std::memory_order_relaxed);
  CacheState* fresh = limit != s->limit ? NewState(limit) : nullptr;
  BeginChange();
  if (fresh) {
    fresh->generation = s->generation + 1;
    state.store(fresh, std::memory_order_release);
    s->setAside = earlierStates;
    earlierStates = s;
    liveLimit.store(limit, std::memory_order_relaxed);
  } else {
    for (uint32_t i = 0; i <= s->bucketMask; ++i) s->buckets[i].store(nullptr, std::memory_order_release);
    s->generation++;
  }
  EndChange();
  s->head = nullptr;
  s->count = 0;
  s->victimCount = s->victimNext = 0;
  listedCount.store(0, std::memory_order_relaxed);
  return detached;
}

// With the lock: the detached files up to `most` are taken off the list
// (freed, or retired while a request holds them); the rest is given back.
CacheNode* RetireSome(CacheNode* detached, int most) {
  for (int done = 0; detached && done < most; ++done) {
    CacheNode* node = detached;
    detached = node->next;
    node->prev = node->next = nullptr;
    node->listed.store(false, std::memory_order_release);
    if (NoHolders(node)) {
      FreeNode(node);
    } else {
      node->retiredNext = retired;
      retired = node;
    }
  }
  return detached;
}

// The owner died holding the lock, perhaps half-way through a change: its
// list is set aside as it is and the cache goes on empty.
bool DropAbandonedList() {
  CacheState* fresh = NewState(Live()->limit);
  if (!fresh) return false;
  // A change the owner left unfinished still counts as one.
  if (sequence.load(std::memory_order_relaxed) & 1) sequence.fetch_add(1, std::memory_order_release);
  BeginChange();
  CacheState* old = Live();
  old->setAside = abandonedStates;
  abandonedStates = old;
  state.store(fresh, std::memory_order_release);
  EndChange();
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
  node->stripes[stripe].holders.fetch_add(1, std::memory_order_seq_cst);
  return {node, stripe};
}

// Notes the holding for the release (after the lock is given back).
AclFile* Keep(Held holding) {
  held.push_back(holding);
  return holding.node->file.load(std::memory_order_relaxed);
}

// A hit without the lock: the listed node of `path`, counted as held, or
// null when the lock is owned, the buckets changed meanwhile or the path is
// not listed (the caller then asks under the lock).
// Past this many nodes in one bucket (a walk caught in a node being reused
// elsewhere, or many paths of one hash) a hit asks under the lock.
constexpr int kMostSteps = 512;

CacheNode* HitWithoutLock(const char* path, uint64_t hash, int* stripeOut) {
  uint64_t seen = sequence.load(std::memory_order_acquire);
  if (seen & 1) return nullptr;
  if (platform::NamedMutexLooksOwned(cacheLock)) return nullptr;
  CacheState* s = state.load(std::memory_order_acquire);
  if (!s) return nullptr;
  int steps = 0;
  for (CacheNode* node = Bucket(s, hash).load(std::memory_order_acquire); node && steps < kMostSteps;
       node = node->bucketNext.load(std::memory_order_acquire), ++steps) {
    if (node->hash.load(std::memory_order_acquire) != hash) continue;
    int stripe = MyStripe();
    node->stripes[stripe].holders.fetch_add(1, std::memory_order_seq_cst);
    if (auto pause = hitPause.load(std::memory_order_relaxed)) pause();
    // Unchanged since the walk began: the node is listed, and whoever takes
    // it off the list later sees this count (both sides order the count and
    // the sequence as one, seq_cst).
    if (sequence.load(std::memory_order_seq_cst) == seen && SamePath(node, path)) {
      *stripeOut = stripe;
      return node;
    }
    // A count added by mistake; the request then waits as a locked one would.
    DropHolder(node, stripe, waitMs.load());
    return nullptr;
  }
  return nullptr;
}

}  // namespace

platform::Status StartAclCache() {
  if (cacheLock) return platform::kOk;
  int limit = wantedLimit.load(std::memory_order_relaxed);
  CacheState* fresh = NewState(limit);
  if (!fresh) return platform::kNotEnoughMemory;
  platform::NamedMutexHandle lock = nullptr;
  platform::Status status = platform::CreateNamedMutex(kAclCacheMutexName, &lock);
  if (status != platform::kOk) {
    DeleteState(fresh);
    return status;
  }
  state.store(fresh, std::memory_order_release);
  liveLimit.store(limit, std::memory_order_relaxed);
  listedCount.store(0, std::memory_order_relaxed);
  cacheLock = lock;
  return platform::kOk;
}

void StopAclCache() {
  if (!cacheLock) return;
  FlushAclCache();
  platform::CloseNamedMutex(cacheLock);
  cacheLock = nullptr;
  DeleteState(state.exchange(nullptr));
  while (CacheState* earlier = earlierStates) {
    earlierStates = earlier->setAside;
    DeleteState(earlier);
  }
  while (spare) {
    CacheNode* next = spare->retiredNext;
    delete spare;
    spare = next;
  }
}

AclFile* AcquireCachedAcl(const char* path) {
  if (!path || !cacheLock) return nullptr;
  uint64_t hash = PathHash(path);
  int stripe = 0;
  if (CacheNode* node = HitWithoutLock(path, hash, &stripe)) {
    Touch(node);
    return Keep({node, stripe});
  }
  if (Lock() != platform::kWaitObject0) return nullptr;
  if (CacheNode* node = Find(path, hash)) {
    Touch(node);
    Held holding = Hold(node);
    Unlock();
    return Keep(holding);
  }
  const CacheState* seen = Live();
  uint64_t generation = Live()->generation;
  Unlock();

  // Read without the lock; other threads go on meanwhile.
  AclFile* file = ReadAclFile(path);
  if (!file) return nullptr;
  if (Lock() != platform::kWaitObject0) {
    FreeAclFile(file);
    return nullptr;
  }
  CacheState* s = Live();
  if (s != seen || s->generation != generation) {
    // Flushed while it was read: it may be older than the flush, so it
    // serves this request only and goes with its release.
    CacheNode* node = NewNode(file);
    if (!node) {
      Unlock();
      FreeAclFile(file);
      return nullptr;
    }
    Held holding = Hold(node);
    Unlisted(node);  // freed by the reclaim after its release
    Unlock();
    return Keep(holding);
  }
  if (CacheNode* other = Find(path, hash)) {
    // Another thread read it meanwhile: its copy is the one cached.
    Touch(other);
    Held holding = Hold(other);
    Unlock();
    FreeAclFile(file);
    return Keep(holding);
  }
  CacheNode* node = NewNode(file);
  if (!node) {
    Unlock();
    FreeAclFile(file);
    return nullptr;
  }
  // Keyed by the file's own copy of the path, which later lookups compare.
  Touch(node);
  node->listed.store(true, std::memory_order_relaxed);
  node->next = s->head;
  if (s->head) s->head->prev = node;
  s->head = node;
  BeginChange();
  std::atomic<CacheNode*>& bucket = Bucket(s, node->hash.load(std::memory_order_relaxed));
  node->bucketNext.store(bucket.load(std::memory_order_relaxed), std::memory_order_release);
  bucket.store(node, std::memory_order_release);
  EndChange();
  SetCount(s->count + 1);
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
  if (!cacheLock || listedCount.load(std::memory_order_relaxed) <= liveLimit.load(std::memory_order_relaxed)) return;
  // Over the limit: one eviction, whatever the wait setting.
  if (Lock(kAclCacheWaitMs) != platform::kWaitObject0) return;
  if (Live()->count > Live()->limit) EvictOldest();
  Unlock();
}

uint32_t FlushAclCache() {
  uint32_t wait = Lock();
  if (wait != platform::kWaitObject0) return wait;
  CacheNode* detached = DetachEverything();
  Unlock();
  // The files go a few at a time, so that requests, which find the cache
  // empty now, never wait for them all.
  while (detached) {
    if (Lock(kAclCacheWaitMs) != platform::kWaitObject0) return platform::kWaitFailed;
    detached = RetireSome(detached, kRetiredPerTurn);
    Unlock();
  }
  return 0;
}

void SetAclCacheLimit(int files) {
  wantedLimit.store(files < 1 ? 1 : files > kAclCacheMostFiles ? kAclCacheMostFiles : files,
                    std::memory_order_relaxed);
}

int AclCacheLimit() { return liveLimit.load(std::memory_order_relaxed); }

int AclCacheCount() {
  if (Lock() != platform::kWaitObject0) return -1;
  int count = Live()->count;
  Unlock();
  return count;
}

void SetAclCacheWait(uint32_t milliseconds) { waitMs.store(milliseconds); }

void SetAclHitPause(void (*pause)()) { hitPause.store(pause); }

int RetiredAclCount() {
  if (Lock() != platform::kWaitObject0) return -1;
  int count = 0;
  for (CacheNode* node = retired; node; node = node->retiredNext) ++count;
  Unlock();
  return count;
}

bool AclIsCached(const char* path) {
  if (!path || Lock() != platform::kWaitObject0) return false;
  bool listed = Find(path, PathHash(path)) != nullptr;
  Unlock();
  return listed;
}
