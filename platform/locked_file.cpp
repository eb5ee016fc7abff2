// Output files others may write but not read while they are written.
#include "platform/locked_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/paths.h"
#include "platform/win32_errno.h"

namespace platform {

struct LockedFile {
  int fd;
  bool text;
  bool failed;
  Status failure;
};

namespace {

// Drive paths and absolute native paths go through the drive map; a relative
// native name stays relative to the working directory.
bool NativeName(const char* path, std::string* native) {
  if (!path || !*path) {
    SetLastError(kPathNotFound);
    return false;
  }
  if (strnlen(path, kMaxPath) >= kMaxPath) {
    SetLastError(kFilenameTooLong);
    return false;
  }
  bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
               path[1] == ':';
  if (!drive && path[0] != '/') {
    *native = path;
    return true;
  }
  Status status = ResolvePath(path, native);
  if (status != kOk) {
    SetLastError(status);
    return false;
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LockedFile* OpenLockedFile(const char* path, bool text) {
  std::string native;
  if (!NativeName(path, &native)) return nullptr;
  int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetLastError(StatusFromErrno(errno, native));
    return nullptr;
  }
  struct stat st;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 ||
      (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    SetLastError(errno == EWOULDBLOCK ? kSharingViolation : StatusFromErrno(errno, native));
    close(fd);
    return nullptr;
  }
  return new LockedFile{fd, text, false, kOk};
}

bool WriteLockedFile(LockedFile* file, const char* data, size_t size) {
  if (!file) {
    SetLastError(kInvalidHandle);
    return false;
  }
  bool ok = true;
  if (!file->text) {
    ok = WriteAll(file->fd, data, size);
  } else {
    // Line by line: the text before each "\n", then CR LF.
    size_t start = 0;
    for (size_t i = 0; ok && i < size; ++i) {
      if (data[i] != '\n') continue;
      ok = WriteAll(file->fd, data + start, i - start) && WriteAll(file->fd, "\r\n", 2);
      start = i + 1;
    }
    if (ok) ok = WriteAll(file->fd, data + start, size - start);
  }
  if (!ok) {
    Status status = StatusFromErrno(errno, "");
    if (!file->failed) file->failure = status;
    file->failed = true;
    SetLastError(status);
  }
  return ok;
}

bool CloseLockedFile(LockedFile* file) {
  if (!file) {
    SetLastError(kInvalidHandle);
    return false;
  }
  bool ok = !file->failed;
  Status status = file->failure;
  // Closing the descriptor releases the lock.
  if (close(file->fd) != 0 && ok) {
    ok = false;
    status = StatusFromErrno(errno, "");
  }
  delete file;
  if (!ok) SetLastError(status);
  return ok;
}

bool ReadSharedFile(const char* path, std::string* content) {
  std::string native;
  if (!NativeName(path, &native)) return false;
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(StatusFromErrno(errno, native));
    return false;
  }
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    SetLastError(errno == EWOULDBLOCK ? kSharingViolation : StatusFromErrno(errno, native));
    close(fd);
    return false;
  }
  content->clear();
  char buffer[8192];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(StatusFromErrno(errno, native));
      close(fd);
      return false;
    }
    content->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace platform
