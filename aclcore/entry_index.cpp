// A hash of an entry table's used slots, for duplicate checks without a scan.
#include "aclcore/entry_index.h"

#include <cstdlib>
#include <new>

#include "aclcore/acl_file.h"
#include "aclcore/acl_text.h"

namespace {

// FNV-1a over the case-folded fields, each ended by a zero.
uint64_t HashFields(const AclEditEntry& e) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char* field : {e.header, e.method, e.user, e.host, e.realm}) {
    for (const char* p = field;; ++p) {
      hash ^= static_cast<unsigned char>(aclcore::FoldCase(*p));
      hash *= 0x100000001b3ull;
      if (*p == '\0') break;
    }
  }
  return hash;
}

bool Equal(const AclEditEntry& slot, const AclEditEntry& e) {
  return EntriesEqual(&slot, e.header, e.method, e.user, e.host, e.realm);
}

bool Used(const AclEditEntry& slot) { return slot.host[0] != '\0'; }

}  // namespace

EntryIndex::~EntryIndex() { free(buckets_); }

bool EntryIndex::Resize(size_t buckets) {
  auto* fresh = static_cast<Bucket*>(calloc(buckets, sizeof(Bucket)));
  if (!fresh) return false;
  Bucket* old = buckets_;
  size_t oldSize = size_;
  buckets_ = fresh;
  size_ = buckets;
  used_ = 0;
  for (size_t i = 0; i < oldSize; ++i) {
    if (old[i].slot) Insert(old[i].hash, old[i].slot - 1);
  }
  free(old);
  return true;
}

void EntryIndex::Insert(uint64_t hash, int slot) {
  size_t at = hash & (size_ - 1);
  while (buckets_[at].slot) at = (at + 1) & (size_ - 1);
  buckets_[at] = Bucket{hash, slot + 1};
  ++used_;
}

bool EntryIndex::Build(const AclEntryTable* table) {
  free(buckets_);
  buckets_ = nullptr;
  size_ = used_ = 0;
  failed_ = false;
  size_t buckets = 64;
  while (buckets < static_cast<size_t>(table->count) * 2) buckets *= 2;
  if (!Resize(buckets)) {
    failed_ = true;
    return false;
  }
  for (int i = 0; i < table->count; ++i) {
    if (Used(table->slots[i]) && !Add(table, i)) return false;
  }
  return true;
}

bool EntryIndex::Add(const AclEntryTable* table, int slot) {
  if (failed_) return false;
  // At most half full, so that a probe ends soon.
  if ((used_ + 1) * 2 > size_ && !Resize(size_ * 2)) {
    failed_ = true;
    return false;
  }
  Insert(HashFields(table->slots[slot]), slot);
  return true;
}

int EntryIndex::Find(const AclEntryTable* table, const AclEditEntry& entry) const {
  if (failed_ || !buckets_) {
    for (int i = 0; i < table->count; ++i) {
      if (Used(table->slots[i]) && Equal(table->slots[i], entry)) return i;
    }
    return -1;
  }
  uint64_t hash = HashFields(entry);
  for (size_t at = hash & (size_ - 1); buckets_[at].slot; at = (at + 1) & (size_ - 1)) {
    int slot = buckets_[at].slot - 1;
    if (buckets_[at].hash == hash && Equal(table->slots[slot], entry)) return slot;
  }
  return -1;
}
