// Named mutexes: the stand-in for the original's named mutex objects
// ("WebServerACLCacheMutex").
//
// A mutex is a process-shared, robust, recursive pthread mutex in a file of
// the installation's run directory (<prefix>/run/mutex.<name>, see
// shared_names.h), mapped shared, so two installations (two test prefixes)
// never share a lock and no other user can create it first. As on the
// original, a thread that already owns the mutex may wait for it again and
// must release it as often; a thread or process that ends while owning it
// leaves it abandoned, and the next wait reports that (and owns it).
//
// The file is created readable and writable by the installation's owner
// only (mode 0600). One found owned by another user, or open to group or
// others, is refused with 5: whoever can write it can take or break the
// lock.
//
// Lifetime: every process holding a handle counts, and the kernel stops
// counting a process when it ends, however it ends; closing the last
// handle of all processes removes the name, as the original drops a mutex
// with its last handle. A name left by holders that were all killed is
// one file, set up afresh by the next creation (which then reports it as
// new).
//
// Result codes: 0 success; 5 access denied; 6 an unknown or null handle;
// 8 out of memory; 87 a null pointer; 123 a name that is empty, longer than
// kMaxNamedMutexName or contains a slash; 288 releasing a mutex the calling
// thread does not own; 31 a mutex that could not be set up after several
// tries (its file changing all the while); others as the system reports
// them.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace platform {

constexpr uint32_t kMaxNamedMutexName = 200;

// Results of WaitForNamedMutex, as the original's waits give them.
constexpr uint32_t kWaitObject0 = 0;          // obtained
constexpr uint32_t kWaitAbandoned = 0x80;     // obtained; the previous owner died owning it
constexpr uint32_t kWaitTimeout = 0x102;      // not obtained in time
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu; // not obtained; LastError says why
constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

constexpr Status kNotOwner = 288;

// An opaque handle, owned by the caller until CloseNamedMutex. All handles
// of one process to the same name share one mapping.
struct NamedMutexState;
using NamedMutexHandle = NamedMutexState*;

// Creates the mutex `name`, not owned by anyone, or opens it when it exists
// (then *existed, which may be null, is set; the original answers a second
// creation with the existing mutex and error 183 as well).
Status CreateNamedMutex(const char* name, NamedMutexHandle* out, bool* existed = nullptr);

// Waits at most `milliseconds` (kInfiniteWait: as long as needed; 0: only
// tries) for the mutex. kWaitObject0 or kWaitAbandoned when the calling
// thread now owns it; kWaitTimeout; kWaitFailed with LastError set (6 for a
// bad handle).
uint32_t WaitForNamedMutex(NamedMutexHandle handle, uint32_t milliseconds);

// Whether anyone owns the mutex at this moment (or its owner died owning
// it), read without writing to it: a hint for callers that can do without
// the mutex only while nobody holds it. False for a bad handle.
bool NamedMutexLooksOwned(NamedMutexHandle handle);

// Releases one ownership of the calling thread. 288 when it owns none.
Status ReleaseNamedMutex(NamedMutexHandle handle);

// Closes the handle (not releasing any ownership, as the original). A null
// handle is a no-op that succeeds.
Status CloseNamedMutex(NamedMutexHandle handle);

// Removes the name whatever its count: later creations make a new mutex.
// 2 when absent.
Status DeleteNamedMutex(const char* name);

// Owns one ownership of a mutex for a scope (after a successful wait).
class NamedMutexOwnership {
 public:
  NamedMutexOwnership(NamedMutexHandle handle, uint32_t milliseconds)
      : handle_(handle), result_(WaitForNamedMutex(handle, milliseconds)) {}
  ~NamedMutexOwnership() {
    if (owns()) ReleaseNamedMutex(handle_);
  }
  NamedMutexOwnership(const NamedMutexOwnership&) = delete;
  NamedMutexOwnership& operator=(const NamedMutexOwnership&) = delete;

  bool owns() const { return result_ == kWaitObject0 || result_ == kWaitAbandoned; }
  uint32_t result() const { return result_; }

 private:
  NamedMutexHandle handle_;
  uint32_t result_;
};

}  // namespace platform
