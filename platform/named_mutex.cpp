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

// What lives in the shared memory. `setup` is 0 while fresh, 1 while its
// creator sets the mutex up, 2 once it is ready; setting up happens under
// an flock of the object, so another process sees 1 only when the creator
// died half-way.
struct SharedBlock {
  std::atomic<uint32_t> setup;
  std::atomic<uint32_t> handles;  // open handles, all processes
  pthread_mutex_t mutex;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "shared counters need lock-free atomics");

constexpr uint32_t kFresh = 0;
constexpr uint32_t kSettingUp = 1;
constexpr uint32_t kReady = 2;

// One mapping per name and process, shared by the process's handles, so
// that every thread locks the mutex at the same address.
struct Mapping {
  std::string native;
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

Status NativeName(const char* name, std::string* native) {
  return SharedObjectName(name, kKind, kMaxNamedMutexName, native);
}

// Anyone who can write the block can take or break the lock. Stricter than
// a mapping's check, on purpose: never root's, closed to group and others.
Status CheckOwner(const struct stat& st) {
  if (st.st_uid != geteuid()) return kAccessDenied;
  if (st.st_mode & (S_IRWXG | S_IRWXO)) return kAccessDenied;
  return kOk;
}

Status SetUpMutex(SharedBlock* block) {
  uint32_t expected = kFresh;
  if (!block->setup.compare_exchange_strong(expected, kSettingUp)) {
    return expected == kReady ? kOk : kGenFailure;
  }
  pthread_mutexattr_t attr;
  int err = pthread_mutexattr_init(&attr);
  if (err == 0) err = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (err == 0) err = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (err == 0) err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (err == 0) err = pthread_mutex_init(&block->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (err != 0) {
    block->setup.store(kFresh);
    return SharedObjectError(err);
  }
  block->setup.store(kReady);
  return kOk;
}

// Opens or creates the object, maps it and counts one handle in it. Runs
// under TableLock.
Status MapNamed(const std::string& native, Mapping** out, bool* existed) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    bool created = true;
    int fd = shm_open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno != EEXIST) return SharedObjectError(errno);
      created = false;
      fd = shm_open(native.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // removed in between
        return SharedObjectError(errno);
      }
    }
    if (flock(fd, LOCK_EX) != 0) {
      Status failed = SharedObjectError(errno);
      close(fd);
      return failed;
    }
    auto fail = [&](Status status) {
      if (created) shm_unlink(native.c_str());
      close(fd);  // drops the flock
      return status;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(SharedObjectError(errno));
    if (st.st_nlink == 0) {  // its last handle closed while we opened it
      close(fd);
      continue;
    }
    if (created && fchmod(fd, 0600) == 0) st.st_mode &= ~static_cast<mode_t>(S_IRWXG | S_IRWXO);
    Status owner = CheckOwner(st);
    if (owner != kOk) return fail(owner);
    if (st.st_size < static_cast<off_t>(sizeof(SharedBlock)) &&
        ftruncate(fd, sizeof(SharedBlock)) != 0) {
      return fail(SharedObjectError(errno));
    }
    void* data = mmap(nullptr, sizeof(SharedBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return fail(SharedObjectError(errno));
    auto* block = static_cast<SharedBlock*>(data);
    Status ready = SetUpMutex(block);
    if (ready != kOk) {
      munmap(data, sizeof(SharedBlock));
      return fail(ready);
    }
    block->handles.fetch_add(1);
    flock(fd, LOCK_UN);

    Mapping* mapping = new (std::nothrow) Mapping;
    if (!mapping) {
      flock(fd, LOCK_EX);
      if (block->handles.fetch_sub(1) == 1) shm_unlink(native.c_str());
      munmap(data, sizeof(SharedBlock));
      close(fd);
      return kNotEnoughMemory;
    }
    mapping->native = native;
    mapping->fd = fd;
    mapping->block = block;
    *out = mapping;
    if (existed) *existed = !created;
    return kOk;
  }
  return kGenFailure;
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
  std::string native;
  Status s = NativeName(name, &native);
  if (s != kOk) return s;

  std::lock_guard<std::mutex> guard(TableLock());
  auto found = Mappings().find(native);
  Mapping* mapping = nullptr;
  if (found != Mappings().end()) {
    mapping = found->second;
    flock(mapping->fd, LOCK_EX);
    mapping->block->handles.fetch_add(1);
    flock(mapping->fd, LOCK_UN);
    if (existed) *existed = true;
  } else {
    s = MapNamed(native, &mapping, existed);
    if (s != kOk) return s;
    Mappings()[native] = mapping;
  }
  auto* handle = new (std::nothrow) NamedMutexState{kHandleMagic, mapping};
  if (!handle) {
    flock(mapping->fd, LOCK_EX);
    mapping->block->handles.fetch_sub(1);
    flock(mapping->fd, LOCK_UN);
    if (mapping->localHandles == 0) {
      Mappings().erase(native);
      munmap(mapping->block, sizeof(SharedBlock));
      close(mapping->fd);
      delete mapping;
    }
    return kNotEnoughMemory;
  }
  mapping->localHandles++;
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

  // The name goes with the last handle of all processes, unless it was
  // deleted (and perhaps made anew) already.
  flock(mapping->fd, LOCK_EX);
  struct stat st;
  if (mapping->block->handles.fetch_sub(1) == 1 && fstat(mapping->fd, &st) == 0 &&
      st.st_nlink > 0) {
    shm_unlink(mapping->native.c_str());
  }
  flock(mapping->fd, LOCK_UN);

  if (--mapping->localHandles == 0) {
    Mappings().erase(mapping->native);
    munmap(mapping->block, sizeof(SharedBlock));
    close(mapping->fd);
    delete mapping;
  }
  return kOk;
}

Status DeleteNamedMutex(const char* name) {
  return UnlinkSharedObject(name, kKind, kMaxNamedMutexName);
}

}  // namespace platform
