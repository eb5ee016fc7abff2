// The replace lock of platform/files.h: an flock on the folder that holds
// the file, shared by the locks of one owner.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

// One folder's lock as one owner holds it.
struct FolderLock {
  std::string folder;  // the path it was first taken by
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  const void* owner = nullptr;
  int count = 0;
  bool held = false;  // the flock is had (others of the owner wait until then)
  Status failure = kOk;  // why it could not be had (then fd is -1)
};

std::mutex tableMutex;
std::condition_variable heldChanged;
std::vector<FolderLock*> shared;  // the folders locked for an owner
std::atomic<bool> warned{false};

bool NoLocksHere(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EBADF || err == EINVAL; }

void WarnNoLocks(const std::string& folder) {
  if (warned.exchange(true)) return;
  fprintf(stderr,
          "vantoria: the file system of %s cannot lock a folder; writers that change the same "
          "file there at the same time may lose one another's change\n",
          folder.c_str());
}

// Waits for the flock; false with LastError when the folder cannot be
// locked for another reason than the file system keeping no locks.
bool TakeFlock(int fd, const std::string& folder) {
  while (flock(fd, LOCK_EX) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    if (NoLocksHere(err)) {
      WarnNoLocks(folder);
      return true;
    }
    SetLastError(StatusFromErrno(err, folder));
    return false;
  }
  return true;
}

}  // namespace

struct ReplaceLock {
  FolderLock* folder;
};

ReplaceLock* LockForReplace(const char* path, const void* owner) {
  std::string native;
  if (!path) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  if (Status s = ResolvePath(path, &native)) {
    SetLastError(s);
    return nullptr;
  }
  size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  if (owner) {
    // The owner's lock of the folder by the same path: shared at once.
    std::unique_lock lock(tableMutex);
    for (FolderLock* entry : shared) {
      if (entry->owner != owner || entry->folder != folder || !entry->held) continue;
      ++entry->count;
      return new ReplaceLock{entry};
    }
  }
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    int err = errno;
    if (fd >= 0) close(fd);
    SetLastError(err == ENOENT || err == ENOTDIR ? kPathNotFound : StatusFromErrno(err, folder));
    return nullptr;
  }
  if (!owner) {
    auto* own = new FolderLock{folder, fd, st.st_dev, st.st_ino, nullptr, 1, false, kOk};
    if (!TakeFlock(fd, folder)) {
      close(fd);
      delete own;
      return nullptr;
    }
    own->held = true;
    return new ReplaceLock{own};
  }
  std::unique_lock lock(tableMutex);
  for (FolderLock* entry : shared) {
    if (entry->owner != owner || entry->device != st.st_dev || entry->inode != st.st_ino) continue;
    ++entry->count;
    // Another thread of the owner may be waiting for the folder still.
    heldChanged.wait(lock, [entry] { return entry->held || entry->fd < 0; });
    close(fd);
    if (entry->fd < 0) {
      // That wait failed; so does this one.
      Status s = entry->failure;
      if (--entry->count == 0) delete entry;
      SetLastError(s);
      return nullptr;
    }
    return new ReplaceLock{entry};
  }
  auto* entry = new FolderLock{folder, fd, st.st_dev, st.st_ino, owner, 1, false, kOk};
  shared.push_back(entry);
  lock.unlock();
  bool had = TakeFlock(fd, folder);
  Status failure = had ? kOk : LastError();
  lock.lock();
  if (!had) {
    std::erase(shared, entry);
    close(fd);
    entry->fd = -1;
    entry->failure = failure;
    heldChanged.notify_all();
    bool last = --entry->count == 0;
    lock.unlock();
    if (last) delete entry;
    SetLastError(failure);
    return nullptr;
  }
  entry->held = true;
  heldChanged.notify_all();
  return new ReplaceLock{entry};
}

void UnlockForReplace(ReplaceLock* lock) {
  if (!lock) return;
  FolderLock* folder = lock->folder;
  delete lock;
  if (!folder->owner) {
    close(folder->fd);  // the flock goes with the descriptor
    delete folder;
    return;
  }
  std::lock_guard guard(tableMutex);
  if (--folder->count > 0) return;
  std::erase(shared, folder);
  if (folder->fd >= 0) close(folder->fd);
  delete folder;
}

}  // namespace platform
