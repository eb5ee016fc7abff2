// What a request reads, whole: the configuration as the last load left it,
// the realms and group member lists the last flush read, the credentials
// verified since, and the directories a request may not leave. A flush or a
// reload builds the next snapshot aside and puts it in place; no request
// waits for that, and each keeps the snapshot it began with to its end.
//
// Readers write nothing another thread reads: each thread marks the
// snapshot it is in on a cache line of its own, and the thread that puts a
// new one in place frees the old once no mark names it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config_snapshot.h"
#include "hosts/quirn/credential_cache.h"
#include "hosts/quirn/request_target.h"
#include "hosts/quirn/thread_slots.h"
#include "realm/bauth.h"
#include "realm/realm_store.h"

namespace quirn {

struct ServerSnapshot {
  std::unique_ptr<ConfigSnapshot> config;
  std::shared_ptr<const bauth::RealmSet> realms;
  std::shared_ptr<const RealmMemberLists> members;  // never null
  std::unique_ptr<CredentialCache> credentials;

  // The directories requests may not leave: every document root and
  // virtual path directory the configuration names, resolved as the
  // snapshot was made, by drive path (with and without a final backslash).
  std::unordered_map<std::string, Base> bases;
  // Those that could not be resolved then, as requests find them.
  mutable std::mutex lateLock;
  mutable std::unordered_map<std::string, Base> lateBases;

  // Resolves `drive` (a document root or a virtual path's directory) into
  // the bases, when it can be.
  void AddBase(const std::string& drive);
  // The base of `drive`, its drive path as given.
  bool FindBase(const std::string& drive, Base* out) const;
};


class SnapshotHolder {
 public:
  SnapshotHolder() = default;
  ~SnapshotHolder();  // frees every snapshot: no thread may be in one
  SnapshotHolder(const SnapshotHolder&) = delete;
  SnapshotHolder& operator=(const SnapshotHolder&) = delete;

  // The current snapshot, which this thread reads until Leave (its
  // configuration bound for the lookups of config/, BindConfigSnapshot).
  // Null before the first Publish.
  const ServerSnapshot* Enter();
  void Leave();
  // The snapshot this thread entered, or null.
  static const ServerSnapshot* Entered();

  // Puts `next` in place. The snapshot it replaces is freed once no thread
  // is in it: waited for a while here, else at a later Publish.
  void Publish(std::unique_ptr<ServerSnapshot> next);
  // The snapshot in place, for the thread that publishes.
  const ServerSnapshot* current() const { return current_.load(std::memory_order_acquire); }

 private:
  struct alignas(64) Slot {
    std::atomic<const ServerSnapshot*> inUse{nullptr};
  };
  bool InUse(const ServerSnapshot* snapshot);
  void Reclaim();

  std::atomic<const ServerSnapshot*> current_{nullptr};
  ThreadSlots<Slot> slots_;
  std::vector<std::unique_ptr<const ServerSnapshot>> retired_;  // by the publishing thread
};

// Enters the holder's snapshot for a scope.
class SnapshotScope {
 public:
  explicit SnapshotScope(SnapshotHolder* holder) : holder_(holder), snapshot_(holder->Enter()) {}
  ~SnapshotScope() { holder_->Leave(); }
  SnapshotScope(const SnapshotScope&) = delete;
  SnapshotScope& operator=(const SnapshotScope&) = delete;
  const ServerSnapshot* get() const { return snapshot_; }

 private:
  SnapshotHolder* holder_;
  const ServerSnapshot* snapshot_;
};

}  // namespace quirn
