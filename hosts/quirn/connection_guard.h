// The server's connections as a doorkeeper sees them, so that one client
// cannot take the server from the others: how many one address may hold,
// how long a client may take over its request head however slowly it
// sends it, and which idle keep-alive connection gives up its slot when
// every slot is taken. A connection is dropped by shutting its socket down;
// the HTTP library then closes it in its own thread as it would any
// connection whose client went away.
#pragma once
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace quirn {

class ConnectionGuard {
 public:
  struct Limits {
    uint32_t slots = 1024;       // connections at once
    uint32_t perAddress = 0;     // connections of one client address at once; 0: no limit
    uint32_t headSeconds = 10;   // for a request line and its headers, from the first byte on
    uint32_t idleSeconds = 15;   // for a keep-alive connection between two requests
  };
  // What the guard did, for the counters.
  struct Events {
    void (*refused)(void* context) = nullptr;  // a connection turned away at the door
    void (*dropped)(void* context) = nullptr;  // one closed: its head too slow, or its slot given up
    // A connection turned away, with its address and why (for the error log).
    void (*refusedFrom)(void* context, const sockaddr* address, socklen_t length, const char* why) = nullptr;
    void* context = nullptr;
  };

  ConnectionGuard(const Limits& limits, const Events& events);
  ~ConnectionGuard();  // Stop()
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Starts and stops the thread that drops connections past their deadline.
  void Start();
  void Stop();
  void SetLimits(const Limits& limits);

  struct Entry;
  // Whether a connection from `address` may come in: false when its
  // address holds its limit already, or when every slot is taken and no
  // idle keep-alive connection can give its own up (the longest idle one
  // does). Each false is counted as refused. A connection counts from
  // Opened on, so threads admitting at the same moment may each let one
  // more in than the limits say.
  bool Admit(const sockaddr* address, socklen_t length);
  // A connection came in (its socket `fd`): its head's deadline starts.
  Entry* Opened(int fd, const sockaddr* address, socklen_t length);
  // It ended; `entry` is gone afterwards.
  void Closed(Entry* entry);
  // A request line arrived: on an idle connection, a new head's deadline starts.
  void HeadBegun(Entry* entry);
  // The head is complete: no deadline of the guard's while it is served.
  void HeadComplete(Entry* entry);
  // Answered: the connection idles until its next request.
  void Answered(Entry* entry);

  uint32_t open() const { return open_.load(std::memory_order_relaxed); }

 private:
  struct List {
    Entry* head = nullptr;
    Entry* tail = nullptr;
  };
  // The heads and idle connections of the connections one group of
  // threads opened: a request's changes take its own shard's lock, which
  // threads of other shards never wait for.
  struct alignas(64) Shard {
    std::mutex lock;
    List heads;  // oldest deadline first
    List idle;   // longest idle first
  };
  static constexpr int kShards = 16;
  static Shard* ShardOfThisThread(Shard* shards);
  static void Unlink(Entry* entry);
  static void Append(List* list, Entry* entry, int state);
  void Drop(Entry* entry, bool counted);  // its shard's lock held
  // The longest idle connection of all shards gives its slot up; false when
  // there is none. The guard's lock held.
  bool DropLongestIdle();
  void Sweep();

  std::mutex lock_;  // limits, the counts by address, the sweeper
  Limits limits_;
  Events events_;
  Shard shards_[kShards];
  std::unordered_map<std::string, uint32_t> perAddress_;
  std::atomic<uint32_t> open_{0};
  std::atomic<uint32_t> dropping_{0};  // shut down, not yet closed
  std::thread sweeper_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

// Raises the process's limit of open files to its hard limit, as servers
// do, and gives the connection slots it leaves: the limit less what the
// rest of the process keeps open (`reserve`).
uint32_t ConnectionSlots(uint32_t reserve);

}  // namespace quirn
