// Per-thread slots of one owner: each thread that asks gets a slot of its
// own (on cache lines of its own, as Slot is aligned), registered once, so
// that what a thread writes there no other thread writes; the owner walks
// them all. Slots live as long as their owner.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace quirn {

// A number no other owner of slots has had.
uint64_t NewSlotOwnerId();

template <typename Slot>
class ThreadSlots {
 public:
  ThreadSlots() : id_(NewSlotOwnerId()) {}
  ~ThreadSlots() {
    for (Node* node = head_.load(); node;) {
      Node* next = node->next;
      delete node;
      node = next;
    }
  }
  ThreadSlots(const ThreadSlots&) = delete;
  ThreadSlots& operator=(const ThreadSlots&) = delete;

  // This thread's slot.
  Slot* Mine() {
    thread_local Remembered remembered;
    if (remembered.owner == id_) return remembered.slot;
    auto* node = new Node;
    {
      std::lock_guard<std::mutex> guard(lock_);
      node->next = head_.load(std::memory_order_relaxed);
      head_.store(node, std::memory_order_release);
    }
    remembered = {id_, &node->slot};
    return &node->slot;
  }

  template <typename Visit>
  void ForEach(Visit visit) {
    for (Node* node = head_.load(std::memory_order_acquire); node; node = node->next) visit(&node->slot);
  }

 private:
  struct Node {
    Slot slot;
    Node* next = nullptr;
  };
  // The slot a thread had last, and whose (one owner at a time is the
  // quick case; another owner's slot is found again by registering anew).
  struct Remembered {
    uint64_t owner = 0;
    Slot* slot = nullptr;
  };
  const uint64_t id_;
  std::mutex lock_;
  std::atomic<Node*> head_{nullptr};
};

}  // namespace quirn
