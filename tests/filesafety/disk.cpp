// A small file system of this process's own, to fill up.
#include "tests/filesafety/disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace filesafety {

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Once per process: a mount namespace of its own, where mounts do not
// propagate back. Without root, a user namespace that maps us to root.
bool OwnMountNamespace(std::string* why) {
  static int state = 0;  // 0 not yet, 1 done, -1 refused
  static std::string reason;
  if (state == 0) {
    state = -1;
    if (unshare(CLONE_NEWNS) != 0) {
      uid_t uid = getuid();
      gid_t gid = getgid();
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        reason = std::string("no mount namespace: ") + strerror(errno);
      } else {
        WriteProcFile("/proc/self/setgroups", "deny");
        if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
          reason = "cannot map the user namespace";
        }
      }
    }
    if (reason.empty() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason = std::string("cannot make mounts private: ") + strerror(errno);
    }
    if (reason.empty()) state = 1;
  }
  *why = reason;
  return state == 1;
}

}  // namespace

bool MountPrivateTmpfs(const std::string& dir, size_t bytes, std::string* why) {
  if (!OwnMountNamespace(why)) return false;
  std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    *why = std::string("cannot mount a tmpfs: ") + strerror(errno);
    return false;
  }
  return true;
}

void Unmount(const std::string& dir) { umount2(dir.c_str(), MNT_DETACH); }

void FillUp(const std::string& dir) {
  std::string path = dir + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::vector<char> block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, "x", 1) > 0) {
  }
  close(fd);
}

}  // namespace filesafety
