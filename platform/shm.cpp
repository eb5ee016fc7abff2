// Named shared memory as mapped files in the run directory.
#include "platform/shm.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/shared_names.h"
#include "platform/win32_errno.h"

namespace platform {

struct SharedMemoryState {
  int fd = -1;
  bool writable = false;
};

namespace {

std::mutex& HandlesLock() {
  static std::mutex lock;
  return lock;
}
std::set<SharedMemoryState*>& LiveHandles() {
  static std::set<SharedMemoryState*> live;
  return live;
}

bool IsLive(SharedMemoryState* handle) {
  std::lock_guard<std::mutex> guard(HandlesLock());
  return handle && LiveHandles().count(handle) != 0;
}

// "mapping." keeps mappings apart from mutexes of the same name.
constexpr char kKind[] = "mapping.";

Status Adopt(int fd, bool writable, SharedMemoryHandle* out) {
  SharedMemoryState* state = new (std::nothrow) SharedMemoryState{fd, writable};
  if (!state) {
    close(fd);
    return kNotEnoughMemory;
  }
  {
    std::lock_guard<std::mutex> guard(HandlesLock());
    LiveHandles().insert(state);
  }
  *out = state;
  return kOk;
}

}  // namespace

Status CreateSharedMemory(const char* name, uint32_t size, SharedMemoryHandle* out,
                          bool* existed) {
  if (!out || size == 0) return kInvalidParameter;
  *out = nullptr;
  if (existed) *existed = false;
  int fd = -1;
  bool created = false;
  Status s = OpenSharedObject(name, kKind, kMaxSharedMemoryName, true, true, &fd, &created);
  if (s != kOk) return s;
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    Status failed = SharedObjectError(errno);
    close(fd);
    if (created) UnlinkSharedObject(name, kKind, kMaxSharedMemoryName);
    return failed;
  }
  if (existed) *existed = !created;
  return Adopt(fd, true, out);
}

Status OpenSharedMemory(const char* name, bool writable, SharedMemoryHandle* out) {
  if (!out) return kInvalidParameter;
  *out = nullptr;
  int fd = -1;
  Status s = OpenSharedObject(name, kKind, kMaxSharedMemoryName, false, writable, &fd, nullptr);
  if (s != kOk) return s;
  return Adopt(fd, writable, out);
}

Status MapSharedView(SharedMemoryHandle handle, bool writable, SharedView* view) {
  if (!view) return kInvalidParameter;
  *view = SharedView{};
  if (!IsLive(handle)) return kInvalidHandle;
  if (writable && !handle->writable) return kAccessDenied;
  struct stat st;
  if (fstat(handle->fd, &st) != 0) return SharedObjectError(errno);
  if (st.st_size <= 0) return kInvalidParameter;
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) return kNotEnoughMemory;
  size_t size = static_cast<size_t>(st.st_size);
  void* data = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                    handle->fd, 0);
  if (data == MAP_FAILED) return SharedObjectError(errno);
  view->data = data;
  view->size = static_cast<uint32_t>(size);
  return kOk;
}

Status UnmapSharedView(SharedView* view) {
  if (!view) return kInvalidParameter;
  if (!view->data) return kOk;
  if (munmap(view->data, view->size) != 0) return SharedObjectError(errno);
  *view = SharedView{};
  return kOk;
}

Status CloseSharedMemory(SharedMemoryHandle handle) {
  if (!handle) return kOk;
  {
    std::lock_guard<std::mutex> guard(HandlesLock());
    if (LiveHandles().erase(handle) == 0) return kInvalidHandle;
  }
  close(handle->fd);
  delete handle;
  return kOk;
}

Status DeleteSharedMemory(const char* name) {
  return UnlinkSharedObject(name, kKind, kMaxSharedMemoryName);
}

}  // namespace platform
