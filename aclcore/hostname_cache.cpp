// The host-name cache: reverse lookups kept under their named mutex.
#include "aclcore/hostname_cache.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "include/bounded.h"
#include "platform/named_mutex.h"
#include "platform/resolver.h"

namespace {

// The head of an entry's block; the pointer lists and texts follow it in
// the same allocation.
struct CachedHost {
  int64_t stamp;        // seconds of the cache's clock at creation
  char* name;
  char** aliases;       // ended by null
  int family;
  int length;
  uint8_t** addresses;  // ended by null; each `length` bytes, 4-aligned
};

int64_t SystemSeconds() { return static_cast<int64_t>(time(nullptr)); }

std::atomic<HostNameClock> clockSource{SystemSeconds};

platform::NamedMutexHandle cacheLock = nullptr;
CachedHost* slots[kHostNameCacheSlots];

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

void FreeSlot(int index) {
  free(slots[index]);
  slots[index] = nullptr;
}

bool HasAddress(const CachedHost* host, const uint8_t* address) {
  for (uint8_t** a = host->addresses; *a; ++a) {
    if (memcmp(*a, address, platform::kInetAddressLength) == 0) return true;
  }
  return false;
}

// The slot holding the address, or -1. The first slot that has it ends the
// search; a stale one is freed on the way and the address counts as not
// cached.
int Search(const uint8_t* address) {
  for (int i = 0; i < kHostNameCacheSlots; ++i) {
    if (!slots[i] || !HasAddress(slots[i], address)) continue;
    if (clockSource.load()() - slots[i]->stamp > kHostNameLifetimeSeconds) {
      FreeSlot(i);
      return -1;
    }
    return i;
  }
  return -1;
}

// One block for the whole entry. Null when memory runs out.
CachedHost* MakeBlock(const platform::HostEntry& host, const uint8_t* asked) {
  // The address asked for is always among the entry's, so the next search
  // finds it even when the resolver did not list it.
  bool listed = false;
  for (const platform::InetAddress& a : host.addresses) {
    listed = listed || memcmp(a.data(), asked, a.size()) == 0;
  }
  size_t addressCount = host.addresses.size() + (listed ? 0 : 1);

  size_t size = RoundUp(sizeof(CachedHost), alignof(char*));
  size_t aliasesAt = size;
  size += (host.aliases.size() + 1) * sizeof(char*);
  size_t addressPointersAt = size;
  size += (addressCount + 1) * sizeof(uint8_t*);
  size = RoundUp(size, 4);
  size_t addressesAt = size;
  size += addressCount * platform::kInetAddressLength;
  size_t textsAt = size;
  size += host.name.size() + 1;
  for (const std::string& alias : host.aliases) size += alias.size() + 1;

  auto* base = static_cast<char*>(malloc(size));
  if (!base) return nullptr;
  auto* entry = reinterpret_cast<CachedHost*>(base);
  entry->stamp = clockSource.load()();
  entry->family = platform::kAddressFamilyInet;
  entry->length = platform::kInetAddressLength;
  entry->aliases = reinterpret_cast<char**>(base + aliasesAt);
  entry->addresses = reinterpret_cast<uint8_t**>(base + addressPointersAt);

  char* text = base + textsAt;
  auto put = [&text](const std::string& s) {
    memcpy(text, s.c_str(), s.size() + 1);
    char* at = text;
    text += s.size() + 1;
    return at;
  };
  entry->name = put(host.name);
  for (size_t i = 0; i < host.aliases.size(); ++i) entry->aliases[i] = put(host.aliases[i]);
  entry->aliases[host.aliases.size()] = nullptr;

  uint8_t* bytes = reinterpret_cast<uint8_t*>(base + addressesAt);
  size_t n = 0;
  for (const platform::InetAddress& a : host.addresses) {
    entry->addresses[n] = bytes + n * platform::kInetAddressLength;
    memcpy(entry->addresses[n], a.data(), a.size());
    ++n;
  }
  if (!listed) {
    entry->addresses[n] = bytes + n * platform::kInetAddressLength;
    memcpy(entry->addresses[n], asked, platform::kInetAddressLength);
    ++n;
  }
  entry->addresses[n] = nullptr;
  return entry;
}

// The first empty slot, else the one with the oldest stamp (the first of
// equal ones). When memory runs out the chosen slot stays empty.
void Insert(const platform::HostEntry& host, const uint8_t* address) {
  int chosen = -1;
  for (int i = 0; i < kHostNameCacheSlots && chosen < 0; ++i) {
    if (!slots[i]) chosen = i;
  }
  if (chosen < 0) {
    chosen = 0;
    for (int i = 1; i < kHostNameCacheSlots; ++i) {
      if (slots[i]->stamp < slots[chosen]->stamp) chosen = i;
    }
  }
  FreeSlot(chosen);
  slots[chosen] = MakeBlock(host, address);
}

// Copies name and aliases out; alias copying stops early when memory runs
// out or capacity - 1 are copied.
template <typename Name, typename Aliases>
void CopyOut(const Name& hostName, const Aliases& hostAliases, size_t aliasCount, char* name,
             size_t nameSize, char** aliases, int capacity) {
  if (nameSize > 0) CopyBounded(name, hostName, nameSize);
  if (!aliases || capacity <= 0) return;
  int copied = 0;
  for (size_t i = 0; i < aliasCount && copied < capacity - 1; ++i) {
    char* text = strdup(hostAliases(i));
    if (!text) break;
    aliases[copied++] = text;
  }
  aliases[copied] = nullptr;
}

void CopyFromBlock(const CachedHost* host, char* name, size_t nameSize, char** aliases,
                   int capacity) {
  size_t count = 0;
  while (host->aliases[count]) ++count;
  CopyOut(host->name, [host](size_t i) { return host->aliases[i]; }, count, name, nameSize,
          aliases, capacity);
}

void CopyFromEntry(const platform::HostEntry& host, char* name, size_t nameSize, char** aliases,
                   int capacity) {
  CopyOut(host.name.c_str(), [&host](size_t i) { return host.aliases[i].c_str(); },
          host.aliases.size(), name, nameSize, aliases, capacity);
}

// The lock is taken however long it takes. An abandoned lock is still ours:
// the slots are this process's own.
bool Lock() {
  uint32_t wait = platform::WaitForNamedMutex(cacheLock, platform::kInfiniteWait);
  return wait == platform::kWaitObject0 || wait == platform::kWaitAbandoned;
}

void Unlock() { platform::ReleaseNamedMutex(cacheLock); }

}  // namespace

int StartHostNameCache() {
  if (cacheLock) return 1;
  platform::NamedMutexHandle lock = nullptr;
  if (platform::CreateNamedMutex(kHostNameCacheMutexName, &lock) != platform::kOk) return 0;
  for (CachedHost*& slot : slots) slot = nullptr;
  cacheLock = lock;
  return 1;
}

void StopHostNameCache() {
  if (!cacheLock) return;
  for (int i = 0; i < kHostNameCacheSlots; ++i) FreeSlot(i);
  platform::CloseNamedMutex(cacheLock);
  cacheLock = nullptr;
}

int LookupHostName(const void* address, int length, int family, char* name, size_t nameSize,
                   char** aliases, int capacity) {
  if (name && nameSize > 0) name[0] = '\0';
  if (aliases && capacity > 0) aliases[0] = nullptr;
  if (!address || !name || family != platform::kAddressFamilyInet ||
      length != platform::kInetAddressLength || !cacheLock) {
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(address);

  if (!Lock()) return 0;
  int found = Search(bytes);
  if (found >= 0) {
    CopyFromBlock(slots[found], name, nameSize, aliases, capacity);
    Unlock();
    return 1;
  }
  Unlock();

  platform::HostEntry host;
  if (platform::LookupHostByAddress(bytes, length, family, &host) != platform::kOk) return 0;

  if (!Lock()) return 0;
  // Another thread may have resolved the same address meanwhile.
  if (Search(bytes) < 0) Insert(host, bytes);
  CopyFromEntry(host, name, nameSize, aliases, capacity);
  Unlock();
  return 1;
}

void FreeHostAliases(char** aliases) {
  if (!aliases) return;
  for (char** alias = aliases; *alias; ++alias) {
    free(*alias);
    *alias = nullptr;
  }
}

void SetHostNameClock(HostNameClock clock) { clockSource.store(clock ? clock : SystemSeconds); }
