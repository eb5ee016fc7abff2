// Named shared memory: the stand-in for named file mappings backed by the
// paging file ("VANTORIA_COUNTER_BLOCK").
//
// A mapping is a file in the installation's run directory
// (<prefix>/run/mapping.<name>, see shared_names.h), mapped shared, so two
// installations (two test prefixes) never see each other's mappings and no
// other user can create one first. Names compare with case.
//
// One difference from the original, which removes a mapping when its last
// handle closes: here a mapping stays until DeleteSharedMemory removes its
// name (the creator's job when it stops). Handles and views still open then
// keep working. A creator killed before it could remove it leaves the one
// file, which the next creation of that name opens again: nothing piles up.
//
// Mappings are created readable and writable by the installation's owner
// only. A file found owned by another user, open to group or others, or
// not a regular file, is refused with 5: someone else could feed or read
// the data.
//
// Result codes: 0 success; 2 no mapping of that name; 5 access denied;
// 6 an unknown or null handle; 8 out of memory; 87 a bad argument (size 0,
// null pointers); 123 a name that is empty, longer than kMaxSharedMemoryName
// or contains a slash; others as the system reports them.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace platform {

constexpr uint32_t kMaxSharedMemoryName = 200;

// An opaque handle to an open mapping, owned by the caller until
// CloseSharedMemory.
struct SharedMemoryState;
using SharedMemoryHandle = SharedMemoryState*;

// A mapped view: the address and the size in bytes of the whole mapping as
// it was when mapped.
struct SharedView {
  void* data = nullptr;
  uint32_t size = 0;
};

// Creates the mapping `name` of `size` bytes (zero-filled), readable and
// writable through the handle. When it exists already it is opened instead
// and *existed (may be null) is set, as the original answers a second
// creation with the existing mapping; an existing mapping smaller than
// `size` is grown to it (the new bytes are zero).
Status CreateSharedMemory(const char* name, uint32_t size, SharedMemoryHandle* out,
                          bool* existed = nullptr);

// Opens an existing mapping, for reading only unless `writable`. The handle
// is not inherited by programs this process starts. 2 when absent.
Status OpenSharedMemory(const char* name, bool writable, SharedMemoryHandle* out);

// Maps a view of the whole mapping, read-only unless `writable` (5 when the
// handle was opened for reading only). 87 for a mapping of size 0.
Status MapSharedView(SharedMemoryHandle handle, bool writable, SharedView* view);

// Unmaps a view made by MapSharedView and clears it. A cleared view is a
// no-op that succeeds.
Status UnmapSharedView(SharedView* view);

// Closes the handle; views made from it stay valid until unmapped. A null
// handle is a no-op that succeeds.
Status CloseSharedMemory(SharedMemoryHandle handle);

// Removes the mapping's name: later opens fail with 2. 2 when absent.
Status DeleteSharedMemory(const char* name);

}  // namespace platform
