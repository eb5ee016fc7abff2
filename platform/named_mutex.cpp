// Named mutexes as robust process-shared mutexes in the run directory.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "platform/shared_names.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

// What lives in the file. `setup` is kReady once the mutex is set up.
//
// Who has the mutex open is counted by the kernel, not in the block: every
// process holding a handle holds a shared flock on the file, and the kernel
// drops it when the process ends, killed or not. A process that gets the
// exclusive flock is the only one with the file open: it sets the mutex up
// afresh (what a killed holder left behind goes), and when it closes its
// last handle it removes the name, as the original drops a mutex with its
// last handle.
struct SharedBlock {
  std::atomic<uint32_t> setup;
  pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared state needs lock-free atomics");

constexpr uint32_t kReady = 2;

// One mapping per name and process, shared by the process's handles, so
// that every thread locks the mutex at the same address.
struct Mapping {
  std::string path;
  int fd = -1;
  SharedBlock* block = nullptr;
  int localHandles = 0;
};

}  // namespace

struct NamedMutexState {
  uint32_t magic;
  Mapping* mapping;
};

namespace {

constexpr uint32_t kHandleMagic = 0x4d757478;  // "Mutx"

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, Mapping*>& Mappings() {
  static std::map<std::string, Mapping*> mappings;
  return mappings;
}

// "mutex." keeps mutexes apart from mappings of the same name.
constexpr char kKind[] = "mutex.";

// Sets up a fresh mutex; only under the exclusive flock.
Status SetUpMutex(SharedBlock* block) {
  block->setup.store(0);
  pthread_mutexattr_t attr;
  int err = pthread_mutexattr_init(&attr);
  if (err == 0) err = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (err == 0) err = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (err == 0) err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (err == 0) err = pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (err != 0) return SharedObjectError(err);
  block->setup.store(kReady);
  return kOk;
}

int Flock(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Opens or creates the object and maps it, holding the shared flock that
// counts this process. Runs under TableLock.
Status MapNamed(const char* name, Mapping** out, bool* existed) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = -1;
    Status s = OpenSharedObject(name, kKind, kMaxNamedMutexName, true, true, &fd, nullptr);
    if (s != kOk) return s;
    auto fail = [&](Status status) {
      close(fd);  // drops the flock
      return status;
    };
    bool alone = Flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!alone) {
      if (errno != EWOULDBLOCK) return fail(SharedObjectError(errno));
      // Others have it open, or one sets it up or removes it: wait for that.
      if (Flock(fd, LOCK_SH) != 0) return fail(SharedObjectError(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(SharedObjectError(errno));
    if (st.st_nlink == 0) {  // its last handle closed while we opened it
      close(fd);
      continue;
    }
    if (st.st_size != static_cast<off_t>(sizeof(SharedBlock))) {
      if (!alone) {  // set up by nobody yet: try again for the exclusive flock
        close(fd);
        continue;
      }
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, sizeof(SharedBlock)) != 0)
        return fail(SharedObjectError(errno));
    }
    void* data = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return fail(SharedObjectError(errno));
    auto* block = static_cast<SharedBlock*>(data);
    s = kOk;
    if (alone) {
      s = SetUpMutex(block);
      if (s == kOk && Flock(fd, LOCK_SH) != 0) s = SharedObjectError(errno);
    } else if (block->setup.load() != kReady) {
      // Its creator died setting it up; the next try finds it alone.
      munmap(data, sizeof(SharedBlock));
      close(fd);
      continue;
    }
    if (s != kOk) {
      munmap(data, sizeof(SharedBlock));
      return fail(s);
    }
    Mapping* mapping = new (std::nothrow) Mapping;
    if (!mapping) {
      munmap(data, sizeof(SharedBlock));
      return fail(kNotEnoughMemory);
    }
    SharedObjectPath(name, kKind, kMaxNamedMutexName, &mapping->path);
    mapping->fd = fd;
    mapping->block = block;
    *out = mapping;
    if (existed) *existed = !alone;
    return kOk;
  }
  return kGenFailure;
}

// Unmaps and closes a mapping whose last local handle went; removes the
// name when no other process has it open.
void DropMapping(Mapping* mapping) {
  struct stat st;
  if (Flock(mapping->fd, LOCK_EX | LOCK_NB) == 0 && fstat(mapping->fd, &st) == 0 && st.st_nlink > 0) {
    // Unless it was deleted (and perhaps made anew) already.
    struct stat named;
    if (stat(mapping->path.c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev)
      unlink(mapping->path.c_str());
  }
  munmap(mapping->block, sizeof(SharedBlock));
  close(mapping->fd);
  delete mapping;
}

bool IsHandle(NamedMutexHandle handle) { return handle && handle->magic == kHandleMagic; }

constexpr int kSpinTries = 1000;

// Whether the mutex looks owned, read without writing (glibc keeps the
// owner's thread id, or 0, in the mutex's first word).
bool LockWordBusy(pthread_mutex_t* mutex) {
  return __atomic_load_n(&mutex->__data.__lock, __ATOMIC_RELAXED) != 0;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

Status CreateNamedMutex(const char* name, NamedMutexHandle* out, bool* existed) {
  if (!out) return kInvalidParameter;
  *out = nullptr;
  if (existed) *existed = false;
  std::string path;
  Status s = SharedObjectPath(name, kKind, kMaxNamedMutexName, &path);
  if (s != kOk) return s;

  std::lock_guard<std::mutex> guard(TableLock());
  auto found = Mappings().find(path);
  Mapping* mapping = nullptr;
  if (found != Mappings().end()) {
    mapping = found->second;
    if (existed) *existed = true;
  } else {
    s = MapNamed(name, &mapping, existed);
    if (s != kOk) return s;
  }
  auto* handle = new (std::nothrow) NamedMutexState{kHandleMagic, mapping};
  if (!handle) {
    if (mapping->localHandles == 0) DropMapping(mapping);
    return kNotEnoughMemory;
  }
  if (mapping->localHandles++ == 0) Mappings()[path] = mapping;
  *out = handle;
  return kOk;
}

uint32_t WaitForNamedMutex(NamedMutexHandle handle, uint32_t milliseconds) {
  if (!IsHandle(handle)) {
    SetLastError(kInvalidHandle);
    return kWaitFailed;
  }
  pthread_mutex_t* mutex = &handle->mapping->block->mutex;
  int err = pthread_mutex_trylock(mutex);
  // Holds are mostly short (an ACL evaluation takes a microsecond or two):
  // a few tries usually get the mutex before a sleep in the kernel would.
  // Between tries the lock word is only read: a try writes its cache line,
  // which would take it from the owner on every spin of every waiter.
  for (int spin = 0; err == EBUSY && milliseconds != 0 && spin < kSpinTries; ++spin) {
    CpuRelax();
    if (LockWordBusy(mutex)) continue;
    err = pthread_mutex_trylock(mutex);
  }
  if (err == EBUSY && milliseconds != 0) {
    if (milliseconds == kInfiniteWait) {
      err = pthread_mutex_lock(mutex);
    } else {
      struct timespec deadline;
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_sec += milliseconds / 1000;
      deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
      err = pthread_mutex_timedlock(mutex, &deadline);
    }
  }
  switch (err) {
    case 0:
      return kWaitObject0;
    case EOWNERDEAD:
      // Ours now; marking it consistent keeps it usable for everyone after.
      pthread_mutex_consistent(mutex);
      return kWaitAbandoned;
    case EBUSY:
    case ETIMEDOUT:
      return kWaitTimeout;
    case ENOTRECOVERABLE:
      SetLastError(kGenFailure);
      return kWaitFailed;
    default:
      SetLastError(SharedObjectError(err));
      return kWaitFailed;
  }
}

bool NamedMutexLooksOwned(NamedMutexHandle handle) {
  if (!IsHandle(handle)) return false;
  return LockWordBusy(&handle->mapping->block->mutex);
}

Status ReleaseNamedMutex(NamedMutexHandle handle) {
  if (!IsHandle(handle)) return kInvalidHandle;
  int err = pthread_mutex_unlock(&handle->mapping->block->mutex);
  if (err == EPERM) return kNotOwner;
  return err == 0 ? kOk : SharedObjectError(err);
}

Status CloseNamedMutex(NamedMutexHandle handle) {
  if (!handle) return kOk;
  if (!IsHandle(handle)) return kInvalidHandle;
  std::lock_guard<std::mutex> guard(TableLock());
  Mapping* mapping = handle->mapping;
  handle->magic = 0;
  delete handle;
  if (--mapping->localHandles == 0) {
    Mappings().erase(mapping->path);
    DropMapping(mapping);
  }
  return kOk;
}

Status DeleteNamedMutex(const char* name) {
  return UnlinkSharedObject(name, kKind, kMaxNamedMutexName);
}

}  // namespace platform
