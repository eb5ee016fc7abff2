// The editor's entry table, grown four slots at a time.
#include "aclcore/acl_table.h"

#include <cstdlib>
#include <cstring>

namespace {

void* RealRealloc(void* block, size_t bytes) { return std::realloc(block, bytes); }

EntryTableRealloc tableRealloc = RealRealloc;

}  // namespace

void SetEntryTableRealloc(EntryTableRealloc allocate) {
  tableRealloc = allocate ? allocate : RealRealloc;
}

bool CreateEntryTable(AclEntryTable* table, int slots) {
  table->slots = nullptr;
  table->count = 0;
  if (slots <= 0) return true;
  void* block = tableRealloc(nullptr, sizeof(AclEditEntry) * static_cast<size_t>(slots));
  if (!block) return false;
  memset(block, 0, sizeof(AclEditEntry) * static_cast<size_t>(slots));
  table->slots = static_cast<AclEditEntry*>(block);
  table->count = slots;
  return true;
}

bool GrowEntryTable(AclEntryTable* table) {
  size_t count = static_cast<size_t>(table->count) + kAclTableGrowth;
  void* block = tableRealloc(table->slots, sizeof(AclEditEntry) * count);
  if (!block) return false;
  AclEditEntry* slots = static_cast<AclEditEntry*>(block);
  memset(slots + table->count, 0, sizeof(AclEditEntry) * kAclTableGrowth);
  table->slots = slots;
  table->count = static_cast<int>(count);
  return true;
}

void FreeEntryTable(AclEntryTable* table) {
  std::free(table->slots);
  table->slots = nullptr;
  table->count = 0;
}

int FirstFreeSlot(const AclEntryTable* table) {
  for (int i = 0; i < table->count; ++i) {
    if (table->slots[i].host[0] == '\0') return i;
  }
  return -1;
}
