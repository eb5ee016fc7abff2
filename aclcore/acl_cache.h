// The server's cache of parsed Browse and File ACLs.
//
// Up to a limit of files (100 unless SetAclCacheLimit says otherwise), most
// recently used first, keyed by path without regard to case. A cached file is never compared with the disk again: only
// eviction or a flush (the editor's "Flush Server ACL Cache", control 128)
// makes the server read it anew.
//
// The cache is guarded by the named mutex "WebServerACLCacheMutex", held
// only to change the list (a miss, an eviction, a flush), never while a
// request evaluates. A hit takes it only when someone owns it, and then
// waits as any request does; otherwise it finds its file without the lock,
// and a hit on the file used last writes nothing other requests read. Hits
// leave the same order and evictions as hits under the lock would. A cached
// file's entries never change, and each file counts the requests
// holding it, so a file acquired stays whole until its release even when it
// is evicted or flushed meanwhile (the last release frees it). Threads thus
// evaluate in parallel; host-name lookups and membership tests run with no
// cache lock held. A file is read without the lock too; when another thread
// cached the same path meanwhile its copy is used, and a file read across a
// flush serves its request only. Waits last at most 30000 ms. When its
// previous owner died holding it, the list is dropped without being walked
// (the owner may have died half-way through changing it) and the cache
// starts empty.
//
// The editor never starts the cache.
#pragma once
#include <cstdint>

#include "include/acl.h"
#include "platform/status.h"

constexpr int kAclCacheLimit = 100;
// The largest limit SetAclCacheLimit takes.
constexpr int kAclCacheMostFiles = 1 << 20;
constexpr uint32_t kAclCacheWaitMs = 30000;
constexpr char kAclCacheMutexName[] = "WebServerACLCacheMutex";

// Creates the lock and empties the cache: 0, or the system error when the
// lock cannot be created.
platform::Status StartAclCache();

// Flushes the cache and closes the lock.
void StopAclCache();

// The cached file of `path`, moved to the front, or else the file read
// afresh (ReadAclFile) and put at the front. It is the caller's to read until
// ReleaseCachedAcl on the same thread. Null when the lock was not had in
// time, the cache is not started, or the file could not be read.
AclFile* AcquireCachedAcl(const char* path);


// Gives back the file this thread acquired last, and evicts the least
// recently used file when there are more than the limit (one per release,
// so the count settles back at the limit). Exactly once after every AcquireCachedAcl that
// gave a file, on the same thread, when the caller is done with it.
void ReleaseCachedAcl();

// Frees every cached file. The cache is empty for every request from the
// moment the lock is had, which is held only to clear the buckets; the
// files are then freed a few at a time, so that no request waits for them
// all. 0, or the wait's result when the lock could not be had (0x102
// time-out, 0xFFFFFFFF failed; also when not started).
uint32_t FlushAclCache();

// How many files the cache holds at most, from the next start or flush on
// (a running cache keeps its limit until then): 1 to kAclCacheMostFiles,
// a value outside taken as the nearer end. Each file held costs about
// 3.2 KiB of memory with up to four entries, and 200 bytes for each entry
// more; the cache's table adds 24 to 40 bytes per file of the limit.
void SetAclCacheLimit(int files);
// The limit in place.
int AclCacheLimit();

// The number of cached files (waits for the lock); -1 when not started or
// the lock is not had.
int AclCacheCount();

// How long AcquireCachedAcl and FlushAclCache wait for the lock; tests
// shorten it (0: only try) so that a held lock times out at once.
// kAclCacheWaitMs restores it.
void SetAclCacheWait(uint32_t milliseconds);
