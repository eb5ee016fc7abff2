// The connection guard: head deadlines, per-address limits and eviction.
#include "hosts/quirn/connection_guard.h"

#include <netinet/in.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstring>

namespace quirn {

namespace {

enum State { kHead = 1, kBusy = 2, kIdle = 3, kDropped = 4 };

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The client address alone (no port), as the key of its count.
std::string AddressKey(const sockaddr* address, socklen_t length) {
  if (!address) return std::string();
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return std::string("4", 1) + std::string(reinterpret_cast<const char*>(&in->sin_addr), sizeof in->sin_addr);
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const char* bytes = reinterpret_cast<const char*>(&in6->sin6_addr);
    // An IPv4 client of a dual-stack socket is its IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return std::string("4", 1) + std::string(bytes + 12, 4);
    return std::string("6", 1) + std::string(bytes, sizeof in6->sin6_addr);
  }
  return std::string(reinterpret_cast<const char*>(address), length);
}

}  // namespace

struct ConnectionGuard::Entry {
  int fd = -1;
  std::string address;
  Shard* shard = nullptr;
  int state = 0;
  int64_t since = 0;
  Entry* prev = nullptr;
  Entry* next = nullptr;
};

ConnectionGuard::ConnectionGuard(const Limits& limits, const Events& events) : limits_(limits), events_(events) {}

ConnectionGuard::~ConnectionGuard() { Stop(); }

void ConnectionGuard::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (sweeper_.joinable()) return;
  stopping_ = false;
  sweeper_ = std::thread([this] { Sweep(); });
}

void ConnectionGuard::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
}

void ConnectionGuard::SetLimits(const Limits& limits) {
  std::lock_guard<std::mutex> hold(lock_);
  limits_ = limits;
}

ConnectionGuard::Shard* ConnectionGuard::ShardOfThisThread(Shard* shards) {
  static std::atomic<unsigned> threads{0};
  thread_local unsigned mine = threads.fetch_add(1, std::memory_order_relaxed);
  return &shards[mine % kShards];
}

void ConnectionGuard::Unlink(Entry* entry) {
  Shard* shard = entry->shard;
  List* list = entry->state == kHead ? &shard->heads : entry->state == kIdle ? &shard->idle : nullptr;
  if (!list) return;
  (entry->prev ? entry->prev->next : list->head) = entry->next;
  (entry->next ? entry->next->prev : list->tail) = entry->prev;
  entry->prev = entry->next = nullptr;
}

void ConnectionGuard::Append(List* list, Entry* entry, int state) {
  Unlink(entry);
  entry->state = state;
  entry->since = NowMs();
  entry->prev = list->tail;
  entry->next = nullptr;
  (list->tail ? list->tail->next : list->head) = entry;
  list->tail = entry;
}

// The socket is shut down while its shard's lock is held: the library
// reports the close (and only then closes the descriptor) through Closed,
// which waits for that lock, so the descriptor is never another
// connection's.
void ConnectionGuard::Drop(Entry* entry, bool counted) {
  Unlink(entry);
  entry->state = kDropped;
  dropping_.fetch_add(1, std::memory_order_relaxed);
  shutdown(entry->fd, SHUT_RDWR);
  if (counted && events_.dropped) events_.dropped(events_.context);
}

bool ConnectionGuard::DropLongestIdle() {
  Shard* oldest = nullptr;
  int64_t since = 0;
  for (Shard& shard : shards_) {
    std::lock_guard<std::mutex> hold(shard.lock);
    if (shard.idle.head && (!oldest || shard.idle.head->since < since)) {
      oldest = &shard;
      since = shard.idle.head->since;
    }
  }
  if (!oldest) return false;
  std::lock_guard<std::mutex> hold(oldest->lock);
  // It may have been asked again meanwhile: the shard's next idle one goes.
  if (!oldest->idle.head) return false;
  Drop(oldest->idle.head, true);
  return true;
}

bool ConnectionGuard::Admit(const sockaddr* address, socklen_t length) {
  std::string key = AddressKey(address, length);
  const char* why = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    uint32_t open = open_.load(std::memory_order_relaxed);
    uint32_t dropping = dropping_.load(std::memory_order_relaxed);
    auto found = perAddress_.find(key);
    if (limits_.perAddress && found != perAddress_.end() && found->second >= limits_.perAddress) {
      why = "the address holds as many connections as MaxConnectionsPerAddress allows";
    } else if (open - dropping >= limits_.slots) {
      // Every slot is taken: the longest idle keep-alive connection gives
      // its own up. What was given up but is not closed yet still holds a
      // descriptor; past a small margin of those, nobody comes in.
      if (dropping >= limits_.slots / 16 + 8 || !DropLongestIdle()) why = "every connection slot is taken and none is idle";
    }
  }
  if (!why) return true;
  if (events_.refused) events_.refused(events_.context);
  if (events_.refusedFrom) events_.refusedFrom(events_.context, address, length, why);
  return false;
}

ConnectionGuard::Entry* ConnectionGuard::Opened(int fd, const sockaddr* address, socklen_t length) {
  auto* entry = new Entry;
  entry->fd = fd;
  entry->address = AddressKey(address, length);
  entry->shard = ShardOfThisThread(shards_);
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++perAddress_[entry->address];
    open_.fetch_add(1, std::memory_order_relaxed);
  }
  std::lock_guard<std::mutex> hold(entry->shard->lock);
  Append(&entry->shard->heads, entry, kHead);
  return entry;
}

void ConnectionGuard::Closed(Entry* entry) {
  if (!entry) return;
  {
    std::lock_guard<std::mutex> hold(entry->shard->lock);
    if (entry->state == kDropped) dropping_.fetch_sub(1, std::memory_order_relaxed);
    Unlink(entry);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = perAddress_.find(entry->address);
    if (found != perAddress_.end() && --found->second == 0) perAddress_.erase(found);
    open_.fetch_sub(1, std::memory_order_relaxed);
  }
  delete entry;
}

void ConnectionGuard::HeadBegun(Entry* entry) {
  if (!entry) return;
  std::lock_guard<std::mutex> hold(entry->shard->lock);
  if (entry->state == kIdle) Append(&entry->shard->heads, entry, kHead);
}

void ConnectionGuard::HeadComplete(Entry* entry) {
  if (!entry) return;
  std::lock_guard<std::mutex> hold(entry->shard->lock);
  if (entry->state == kDropped) return;
  Unlink(entry);
  entry->state = kBusy;
}

void ConnectionGuard::Answered(Entry* entry) {
  if (!entry) return;
  std::lock_guard<std::mutex> hold(entry->shard->lock);
  if (entry->state != kDropped) Append(&entry->shard->idle, entry, kIdle);
}

// Four times a second, whatever has passed its deadline goes: a head after
// RequestHeadTimeout (counted as dropped), an idle connection after the
// connection time-out (its client only stopped asking; also one that
// trickles its next request line, which the library's inactivity time-out
// never catches).
void ConnectionGuard::Sweep() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    wake_.wait_for(hold, std::chrono::milliseconds(250));
    int64_t head = static_cast<int64_t>(limits_.headSeconds) * 1000;
    int64_t idle = static_cast<int64_t>(limits_.idleSeconds) * 1000;
    hold.unlock();
    int64_t now = NowMs();
    for (Shard& shard : shards_) {
      std::lock_guard<std::mutex> guard(shard.lock);
      while (shard.heads.head && now - shard.heads.head->since >= head) Drop(shard.heads.head, true);
      while (shard.idle.head && now - shard.idle.head->since >= idle) Drop(shard.idle.head, false);
    }
    hold.lock();
  }
}

uint32_t ConnectionSlots(uint32_t reserve) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  uint64_t files = limit.rlim_cur == RLIM_INFINITY ? UINT32_MAX : limit.rlim_cur;
  uint64_t slots = files > reserve + 16 ? files - reserve : 16;
  return slots > UINT32_MAX / 2 ? UINT32_MAX / 2 : static_cast<uint32_t>(slots);
}

}  // namespace quirn
