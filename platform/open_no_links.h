// Opening a native path with the kernel's word that no symbolic link lies
// on it: what is opened is then where the path says, so its place needs no
// second look (no readlink of the descriptor, no lstat of each folder).
#pragma once

namespace platform {

enum class NoLinksOpen {
  kOpened,       // *fd is open; every component of the path is what it names
  kLink,         // a component is a symbolic link (or the path would leave its start)
  kMissing,      // a component does not exist, or one before the last is not a folder
  kRefused,      // the file system refused it (permissions, too long, ...)
  kUnsupported,  // the kernel cannot say (no openat2): use a check of one's own
};

// Opens the absolute native path `path` with open(2) `flags` (O_CLOEXEC is
// added), through openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS,
// so that the kernel refuses every symbolic link, the last component's
// included, and every /proc magic link. kUnsupported where openat2 is
// missing (before Linux 5.6, or a sandbox that refuses it); once seen, later
// calls give it at once.
NoLinksOpen OpenWithoutLinks(const char* path, int flags, int* fd);

}  // namespace platform
