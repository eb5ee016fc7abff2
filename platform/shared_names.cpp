// The files that stand for named shared objects in the run directory.
#include "platform/shared_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/prefix.h"
#include "platform/win32_errno.h"

namespace platform {

Status SharedObjectPath(const char* name, const char* kind, uint32_t maxName, std::string* path) {
  if (!name || !*name) return kInvalidName;
  size_t length = strnlen(name, maxName + 1);
  if (length > maxName || strchr(name, '/')) return kInvalidName;
  *path = RunDir() + "/" + kind + name;
  return kOk;
}

Status OpenSharedObject(const char* name, const char* kind, uint32_t maxName, bool create, bool writable,
                        int* fd, bool* created) {
  *fd = -1;
  if (created) *created = false;
  std::string path;
  Status s = SharedObjectPath(name, kind, maxName, &path);
  if (s != kOk) return s;
  s = PrivateRunDir(create, nullptr);
  if (s != kOk) return s;

  int flags = (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int opened = -1;
  bool made = false;
  // Create exclusively, or open what is there; the loop covers a file
  // removed between the two attempts.
  for (int attempt = 0; attempt < 4 && opened < 0; ++attempt) {
    if (create) {
      opened = open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
      if (opened >= 0) {
        made = true;
        break;
      }
      if (errno != EEXIST) return SharedObjectError(errno);
    }
    opened = open(path.c_str(), flags);
    if (opened < 0 && (errno != ENOENT || !create)) {
      // O_NOFOLLOW on a symlink: ELOOP; no one of ours put it there.
      return errno == ELOOP ? kAccessDenied : SharedObjectError(errno);
    }
  }
  if (opened < 0) return kGenFailure;

  struct stat st;
  if (fstat(opened, &st) != 0) {
    s = SharedObjectError(errno);
  } else if (made && fchmod(opened, 0600) != 0) {  // whatever the umask did
    s = SharedObjectError(errno);
  } else if (!made && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
    s = kAccessDenied;
  }
  if (s != kOk) {
    close(opened);
    if (made) unlink(path.c_str());
    return s;
  }
  fcntl(opened, F_SETFL, fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  *fd = opened;
  if (created) *created = made;
  return kOk;
}

Status SharedObjectError(int err) {
  if (err == ENOENT) return kFileNotFound;
  if (err == ENAMETOOLONG) return kInvalidName;
  return StatusFromErrno(err, std::string());
}

Status UnlinkSharedObject(const char* name, const char* kind, uint32_t maxName) {
  std::string path;
  Status s = SharedObjectPath(name, kind, maxName, &path);
  if (s != kOk) return s;
  if (unlink(path.c_str()) != 0) return SharedObjectError(errno);
  return kOk;
}

}  // namespace platform
