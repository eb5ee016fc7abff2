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

Status NativeName(const char* name, std::string* native) {
  return SharedObjectName(name, "", kMaxSharedMemoryName, native);
}

// Refuses a mapping someone else could have planted or could write into.
// Not the named mutex's rule, on purpose: a mapping may also be root's and
// readable by others.
Status CheckOwner(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return SharedObjectError(errno);
  if (st.st_uid != geteuid() && st.st_uid != 0) return kAccessDenied;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return kAccessDenied;
  return kOk;
}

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

Status OpenExisting(const std::string& native, bool writable, int* fd) {
  int opened = shm_open(native.c_str(), writable ? O_RDWR : O_RDONLY, 0);
  if (opened < 0) return SharedObjectError(errno);
  Status owner = CheckOwner(opened);
  if (owner != kOk) {
    close(opened);
    return owner;
  }
  *fd = opened;
  return kOk;
}

}  // namespace

Status CreateSharedMemory(const char* name, uint32_t size, SharedMemoryHandle* out,
                          bool* existed) {
  if (!out || size == 0) return kInvalidParameter;
  *out = nullptr;
  if (existed) *existed = false;
  std::string native;
  Status s = NativeName(name, &native);
  if (s != kOk) return s;

  // Create exclusively, or open what is there; the loop covers a mapping
  // removed between the two attempts.
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = shm_open(native.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        Status failed = SharedObjectError(errno);
        close(fd);
        shm_unlink(native.c_str());
        return failed;
      }
      return Adopt(fd, true, out);
    }
    if (errno != EEXIST) return SharedObjectError(errno);

    s = OpenExisting(native, true, &fd);
    if (s == kFileNotFound) continue;
    if (s != kOk) return s;
    struct stat st;
    if (fstat(fd, &st) != 0 ||
        (st.st_size < static_cast<off_t>(size) && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
      Status failed = SharedObjectError(errno);
      close(fd);
      return failed;
    }
    if (existed) *existed = true;
    return Adopt(fd, true, out);
  }
  return kGenFailure;
}

Status OpenSharedMemory(const char* name, bool writable, SharedMemoryHandle* out) {
  if (!out) return kInvalidParameter;
  *out = nullptr;
  std::string native;
  Status s = NativeName(name, &native);
  if (s != kOk) return s;
  int fd = -1;
  s = OpenExisting(native, writable, &fd);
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
  return UnlinkSharedObject(name, "", kMaxSharedMemoryName);
}

}  // namespace platform
