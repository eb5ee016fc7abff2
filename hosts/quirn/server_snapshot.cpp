// Building, publishing and entering the snapshot a request reads.
#include "hosts/quirn/server_snapshot.h"

#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "platform/paths.h"

namespace quirn {

namespace {

// How long a Publish waits for the requests still in the old snapshot
// before it leaves the freeing to a later one.
constexpr auto kReaderWait = std::chrono::milliseconds(200);

thread_local const ServerSnapshot* entered = nullptr;

// Where a drive path really lies: false when it cannot be resolved.
bool ResolveBase(const std::string& drive, Base* out) {
  char real[PATH_MAX];
  out->drive = drive;
  if (platform::ResolvePath(drive.c_str(), &out->native) != platform::kOk || !realpath(out->native.c_str(), real)) {
    return false;
  }
  out->real = real;
  return true;
}

}  // namespace

void ServerSnapshot::AddBase(const std::string& drive) {
  std::string bare = drive;
  if (!bare.empty() && bare.back() == '\\') bare.pop_back();
  if (bare.empty()) return;
  // A request names a base with its final backslash or without.
  for (const std::string& form : {bare, bare + '\\'}) {
    Base base;
    if (ResolveBase(form, &base)) bases[form] = base;
  }
}

bool ServerSnapshot::FindBase(const std::string& drive, Base* out) const {
  auto found = bases.find(drive);
  if (found != bases.end()) {
    *out = found->second;
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(lateLock);
    auto late = lateBases.find(drive);
    if (late != lateBases.end()) {
      *out = late->second;
      return true;
    }
  }
  if (!ResolveBase(drive, out)) return false;
  std::lock_guard<std::mutex> guard(lateLock);
  if (lateBases.size() > 1024) lateBases.clear();
  lateBases[drive] = *out;
  return true;
}

SnapshotHolder::~SnapshotHolder() {
  delete current_.exchange(nullptr);
  retired_.clear();
}

const ServerSnapshot* SnapshotHolder::Enter() {
  Slot* slot = slots_.Mine();
  const ServerSnapshot* snapshot;
  // Marked, then checked to be still the current one: a Publish that put
  // another in place after the mark sees the mark; one before, the check.
  do {
    snapshot = current_.load(std::memory_order_acquire);
    slot->inUse.store(snapshot, std::memory_order_seq_cst);
  } while (snapshot != current_.load(std::memory_order_seq_cst));
  entered = snapshot;
  BindConfigSnapshot(snapshot ? snapshot->config.get() : nullptr);
  return snapshot;
}

void SnapshotHolder::Leave() {
  BindConfigSnapshot(nullptr);
  entered = nullptr;
  slots_.Mine()->inUse.store(nullptr, std::memory_order_release);
}

const ServerSnapshot* SnapshotHolder::Entered() { return entered; }

bool SnapshotHolder::InUse(const ServerSnapshot* snapshot) {
  bool used = false;
  slots_.ForEach([&](Slot* slot) { used = used || slot->inUse.load(std::memory_order_seq_cst) == snapshot; });
  return used;
}

void SnapshotHolder::Reclaim() {
  for (size_t i = 0; i < retired_.size();) {
    if (InUse(retired_[i].get())) {
      ++i;
    } else {
      retired_[i] = std::move(retired_.back());
      retired_.pop_back();
    }
  }
}

void SnapshotHolder::Publish(std::unique_ptr<ServerSnapshot> next) {
  const ServerSnapshot* old = current_.exchange(next.release(), std::memory_order_seq_cst);
  if (old) retired_.emplace_back(old);
  auto deadline = std::chrono::steady_clock::now() + kReaderWait;
  for (;;) {
    Reclaim();
    if (retired_.empty() || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace quirn
