#include "platform/open_no_links.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

std::atomic<bool> unsupported{false};

}  // namespace

NoLinksOpen OpenWithoutLinks(const char* path, int flags, int* fd) {
  *fd = -1;
  if (unsupported.load(std::memory_order_relaxed)) return NoLinksOpen::kUnsupported;
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long opened = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (opened >= 0) {
    *fd = static_cast<int>(opened);
    return NoLinksOpen::kOpened;
  }
  switch (errno) {
    case ELOOP:
    case EXDEV:
      return NoLinksOpen::kLink;
    case ENOENT:
    case ENOTDIR:
      return NoLinksOpen::kMissing;
    case ENOSYS:
      unsupported.store(true, std::memory_order_relaxed);
      return NoLinksOpen::kUnsupported;
    case EPERM:  // a sandbox's filter that does not know the call
      return NoLinksOpen::kUnsupported;
    default:
      return NoLinksOpen::kRefused;
  }
}

}  // namespace platform
