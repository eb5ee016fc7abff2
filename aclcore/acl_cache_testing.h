// Hooks for tests of the ACL cache: its sharing of files between requests,
// and what it holds.
#pragma once

// Files taken off the list (evicted or flushed) that are not freed yet
// because a request still holds them; -1 when the cache is not started or
// the lock is not had.
int RetiredAclCount();

// Called by a hit without the lock between its walk of the buckets (a node
// found and counted as held) and the check that nothing changed meanwhile;
// null for none. A test pauses there and changes the cache from another
// thread.
void SetAclHitPause(void (*pause)());

// Whether `path` is listed, found under the lock without counting as a use.
bool AclIsCached(const char* path);
