// The editor's entry table: slots of AclEditEntry that grow by four.
#pragma once
#include <cstddef>

#include "include/acl.h"

// Makes a table of `slots` free slots. False when memory runs out (the table
// is then empty).
bool CreateEntryTable(AclEntryTable* table, int slots);
// Adds kAclTableGrowth free slots; the grown table replaces the old one in
// `table`. False when memory runs out (the table is unchanged).
bool GrowEntryTable(AclEntryTable* table);
void FreeEntryTable(AclEntryTable* table);

// Index of the first free slot (host text empty), or -1.
int FirstFreeSlot(const AclEntryTable* table);

// The allocator behind the table (its blocks are released with free()).
// Tests replace it to make growth fail; null restores the real one.
using EntryTableRealloc = void* (*)(void* block, size_t bytes);
void SetEntryTableRealloc(EntryTableRealloc allocate);
