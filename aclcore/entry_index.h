// The used slots of an editor entry table, hashed by their five fields
// without regard to case, so that the reader's duplicate test costs the same
// at the 8,000th line as at the first. The index holds slot numbers only:
// the table may move when it grows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/acl.h"

class EntryIndex {
 public:
  EntryIndex() = default;
  ~EntryIndex();
  EntryIndex(const EntryIndex&) = delete;
  EntryIndex& operator=(const EntryIndex&) = delete;

  // Indexes every used slot (host not empty) of `table`. False when memory
  // runs out; Find then compares slot by slot, as without an index.
  bool Build(const AclEntryTable* table);
  // A used slot equal to `entry` without regard to case, or -1.
  int Find(const AclEntryTable* table, const AclEditEntry& entry) const;
  // Takes in slot `slot`, just filled. False when memory runs out (the
  // index then gives way to the slot-by-slot comparison).
  bool Add(const AclEntryTable* table, int slot);

 private:
  // A slot with its hash, so that a probe compares entries only when the
  // hashes agree (the table itself is large and far away in memory).
  struct Bucket {
    uint64_t hash;
    int slot;  // slot + 1; 0 is empty
  };
  bool Resize(size_t buckets);
  void Insert(uint64_t hash, int slot);

  Bucket* buckets_ = nullptr;
  size_t size_ = 0;         // a power of two
  size_t used_ = 0;
  bool failed_ = false;
};
