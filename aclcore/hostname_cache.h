// The host-name cache of the server process: reverse lookups of client
// addresses, kept for a few minutes so that name patterns in ACL entries do
// not ask the resolver on every request.
//
// 256 slots, each empty or holding one host entry made by the resolver. An
// entry is one block (its time stamp, official name, aliases, family,
// address length and addresses, every pointer pointing into the block), so
// replacing it is one release. An entry older than 300 seconds is dropped
// when a lookup meets it.
//
// The lock is the named mutex "MutexOObjectForDNSCache". It guards every
// search, insertion and copy and is never held while the resolver works, so
// a slow lookup does not hold up the other threads' hits. A thread holding
// the ACL cache lock may take it; it is never held while taking that lock.
//
// Not started (the editor never starts it), every lookup gives 0.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kHostNameCacheSlots = 256;
constexpr int64_t kHostNameLifetimeSeconds = 300;
constexpr char kHostNameCacheMutexName[] = "MutexOObjectForDNSCache";

// Creates the lock and empties every slot. 1, or 0 when the lock cannot be
// created (the cache then stays off).
int StartHostNameCache();

// Frees every entry and closes the lock; lookups give 0 afterwards.
void StopHostNameCache();

// The host name of an IPv4 address (`length` 4, `family` 2). 1 when a name
// was found: `name` (of `nameSize` bytes) holds the official name, cut to
// fit, and `aliases` (of `capacity` slots) holds up to capacity - 1 newly
// allocated alias texts followed by a null end marker; the caller frees
// them with FreeHostAliases. 0 when nothing was found, for any other family
// or length, and while the cache is not started; `name` is then empty and
// the alias list holds only its end marker.
int LookupHostName(const void* address, int length, int family, char* name, size_t nameSize,
                   char** aliases, int capacity);

// Frees the texts of an alias list filled by LookupHostName and leaves it
// empty (null at the first slot). A null list is fine.
void FreeHostAliases(char** aliases);

// Seconds of the clock the time stamps and ages use. Tests replace it so
// that an entry ages without waiting; null restores the system clock. Set
// it before lookups run.
using HostNameClock = int64_t (*)();
void SetHostNameClock(HostNameClock clock);
