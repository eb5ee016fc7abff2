// Listings of open directories for tree walks.
#include "platform/dir_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "include/nocase.h"
#include "platform/dosattrib.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win32_errno.h"

namespace platform {

struct ScanDirectory {
  std::string native;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  const ScanDirectory* parent = nullptr;
};

namespace {

ScanDirectory* Failed(Status code) {
  SetLastError(code);
  return nullptr;
}

ScanDirectory* OpenAt(int dirFd, const std::string& native, const char* name,
                      const ScanDirectory* parent) {
  int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return Failed(err == ENOTDIR ? kDirectoryName : StatusFromErrno(err, native));
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return Failed(StatusFromErrno(err, native));
  }
  for (const ScanDirectory* up = parent; up; up = up->parent) {
    if (up->device == st.st_dev && up->inode == st.st_ino) {
      close(fd);
      return Failed(kNameLoop);
    }
  }
  auto* directory = new ScanDirectory;
  directory->native = native;
  directory->fd = fd;
  directory->device = st.st_dev;
  directory->inode = st.st_ino;
  directory->parent = parent;
  return directory;
}

std::string Child(const std::string& native, const char* name) {
  return native == "/" ? "/" + std::string(name) : native + "/" + name;
}

uint32_t Attributes(const std::string& native, bool directory) {
  uint32_t a = dosattrib::Read(native) & ~(kAttrDirectory | kAttrNormal);
  if (directory) a |= kAttrDirectory;
  return a ? a : kAttrNormal;
}

bool ListedBefore(const ScanEntry& a, const ScanEntry& b) {
  int c = CompareNoCase(a.name, b.name);
  return c != 0 ? c < 0 : a.name < b.name;
}

}  // namespace

ScanDirectory* OpenScanDirectory(const char* path) {
  if (!path) return Failed(kInvalidParameter);
  std::string native;
  if (Status s = ResolvePath(path, &native)) return Failed(s);
  return OpenAt(AT_FDCWD, native, native.c_str(), nullptr);
}

ScanDirectory* OpenScanSubdirectory(ScanDirectory* parent, const char* name) {
  if (!parent || !name || !*name || strchr(name, '/')) return Failed(kInvalidParameter);
  return OpenAt(parent->fd, Child(parent->native, name), name, parent);
}

void CloseScanDirectory(ScanDirectory* directory) {
  if (!directory) return;
  close(directory->fd);
  delete directory;
}

void ScanDirectoryIdentity(const ScanDirectory* directory, uint64_t* device, uint64_t* inode) {
  *device = directory ? static_cast<uint64_t>(directory->device) : 0;
  *inode = directory ? static_cast<uint64_t>(directory->inode) : 0;
}

bool ReadScanDirectory(ScanDirectory* directory, bool fileAttributes,
                       std::vector<ScanEntry>* entries, bool* temporaries) {
  if (temporaries) *temporaries = false;
  if (!directory || !entries) {
    SetLastError(kInvalidParameter);
    return false;
  }
  entries->clear();
  // A second descriptor: the listing consumes its position, and the
  // directory's own stays free for opening children.
  int fd = openat(directory->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    int err = errno;
    if (fd >= 0) close(fd);
    SetLastError(StatusFromErrno(err, directory->native));
    return false;
  }
  // readdir tells its end from its failure only by errno, which the checks
  // below may have set for an entry left out (a dangling link): cleared
  // before every call.
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) break;
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    // What FindFirstFile leaves out: no Windows path names it, or it is a
    // replacement still being written.
    if (strchr(name, '\\') != nullptr) continue;
    if (IsReplacementTemporary(name)) {
      if (temporaries) *temporaries = true;
      continue;
    }
    bool isDirectory = entry->d_type == DT_DIR;
    bool isLink = entry->d_type == DT_LNK;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(directory->fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      isLink = S_ISLNK(st.st_mode);
      isDirectory = S_ISDIR(st.st_mode);
    }
    if (isLink) {
      struct stat st;
      if (fstatat(directory->fd, name, &st, 0) != 0) continue;  // a dangling link
      isDirectory = S_ISDIR(st.st_mode);
    }
    ScanEntry found;
    found.name = name;
    found.directory = isDirectory;
    found.link = isLink;
    if (isDirectory || fileAttributes)
      found.attributes = Attributes(Child(directory->native, name), isDirectory);
    entries->push_back(std::move(found));
  }
  int err = errno;
  closedir(dir);
  if (err != 0) {
    SetLastError(StatusFromErrno(err, directory->native));
    return false;
  }
  std::sort(entries->begin(), entries->end(), ListedBefore);
  return true;
}

}  // namespace platform
