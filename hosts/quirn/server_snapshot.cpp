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

std::string BaseKey(const std::string& physical) {
  if (!physical.empty() && physical.back() == '\\') return physical.substr(0, physical.size() - 1);
  return physical;
}

thread_local const ServerSnapshot* entered = nullptr;

}  // namespace

bool ResolveBase(const std::string& physical, ServerSnapshot::Base* out) {
  char real[PATH_MAX];
  if (platform::ResolvePath(physical.c_str(), &out->native) != platform::kOk ||
      !realpath(out->native.c_str(), real)) {
    return false;
  }
  out->real = real;
  return true;
}

bool ServerSnapshot::FindBase(const std::string& physical, Base* out) const {
  std::string key = BaseKey(physical);
  auto found = bases.find(key);
  if (found != bases.end()) {
    *out = found->second;
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(lateLock);
    auto late = lateBases.find(key);
    if (late != lateBases.end()) {
      *out = late->second;
      return true;
    }
  }
  if (!ResolveBase(physical, out)) return false;
  std::lock_guard<std::mutex> guard(lateLock);
  if (lateBases.size() > 1024) lateBases.clear();
  lateBases[key] = *out;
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
