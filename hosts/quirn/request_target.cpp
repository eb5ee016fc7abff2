// Opening what a request names once, with the checks of where it really lies.
#include "hosts/quirn/request_target.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "aclcore/placement.h"
#include "include/server_config.h"
#include "platform/dosattrib.h"
#include "platform/files.h"
#include "platform/open_no_links.h"
#include "platform/paths.h"

namespace quirn {

namespace {

// What an open descriptor really names, every symbolic link followed.
std::string RealPathOf(int fd) {
  char link[64];
  char real[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, real, sizeof real - 1);
  if (n <= 0) return std::string();
  return std::string(real, static_cast<size_t>(n));
}

// ACL machinery below the base, by what was really opened: a link named
// like a document may lead to an ACL file.
bool IsAclMachineryBelow(const std::string& below) {
  size_t slash = below.find_last_of('/');
  return IsAclArtifactPath(below) ||
         IsNoBrowseMarkName(std::string_view(below).substr(slash == std::string::npos ? 0 : slash + 1));
}

// A link the rule follows: `link` is its lstat, `target` the stat of what
// it leads to.
bool RuleFollows(uint32_t rule, const struct stat& link, const struct stat& target) {
  if (rule == kFollowLinksAlways) return true;
  return rule == kFollowLinksIfOwnerMatches && link.st_uid == target.st_uid;
}

// Every symbolic link on the way from the base down to `native` (below
// base.native) is one the rule follows. Only asked when what was opened is
// not where the path lies, so a path without links costs nothing.
bool LinksFollowed(const Base& base, const std::string& native, uint32_t rule) {
  std::string path = base.native;
  size_t at = base.native.size();
  while (at < native.size()) {
    size_t next = native.find('/', at + 1);
    if (next == std::string::npos) next = native.size();
    path.append(native, at, next - at);
    at = next;
    struct stat link;
    if (lstat(path.c_str(), &link) != 0) return false;
    if (!S_ISLNK(link.st_mode)) continue;
    struct stat target;
    if (stat(path.c_str(), &target) != 0 || !RuleFollows(rule, link, target)) return false;
  }
  return true;
}

}  // namespace

Target::~Target() {
  if (fd >= 0) close(fd);
}

Target::Target(Target&& other) noexcept { *this = std::move(other); }

Target& Target::operator=(Target&& other) noexcept {
  if (this == &other) return *this;
  if (fd >= 0) close(fd);
  drive = std::move(other.drive);
  native = std::move(other.native);
  real = std::move(other.real);
  fd = other.fd;
  other.fd = -1;
  st = other.st;
  directory = other.directory;
  isBase = other.isBase;
  return *this;
}

int Target::Release() {
  int given = fd;
  fd = -1;
  return given;
}

bool Within(const std::string& real, const std::string& realBase) {
  if (real.compare(0, realBase.size(), realBase) != 0) return false;
  return real.size() == realBase.size() || real[realBase.size()] == '/' || realBase == "/";
}

namespace {

constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// The way without a link: `drive` names, in the case it is written, a path
// below a base that itself has no link on the way (its native path is its
// real one), and the kernel opens it refusing every link. What is opened is
// then where the path says: inside the base, by its real path. False when
// it cannot be had so (a link, another case, no kernel support): the
// careful way decides.
bool OpenDirect(const Base& base, const std::string& drive, Target* target) {
  if (base.native != base.real || drive.compare(0, base.drive.size(), base.drive) != 0) return false;
  // Names only: an empty, "." or ".." component is the careful way's to fold.
  std::string native = base.native;
  size_t at = base.drive.size();
  while (at < drive.size()) {
    size_t end = drive.find_first_of("\\/", at);
    if (end == std::string::npos) end = drive.size();
    size_t length = end - at;
    if (length == 0 || (length == 1 && drive[at] == '.') || (length == 2 && drive.compare(at, 2, "..") == 0))
      return false;
    if (native.back() != '/') native += '/';
    native.append(drive, at, length);
    at = end + 1;
  }
  int fd = -1;
  if (platform::OpenWithoutLinks(native.c_str(), kOpenFlags, &fd) != platform::NoLinksOpen::kOpened) return false;
  target->fd = fd;
  target->real = native;
  target->native = std::move(native);
  return true;
}

// The careful way: resolved without regard to case, opened following
// links, and its real path asked of the descriptor.
bool OpenResolved(const Base& base, const std::string& drive, uint32_t linkRule, Target* target) {
  // A final backslash on a file names nothing: the resolution refuses it.
  if (platform::ResolvePath(drive.c_str(), &target->native) != platform::kOk) return false;
  if (!Within(target->native, base.native)) return false;
  target->fd = open(target->native.c_str(), kOpenFlags | O_CLOEXEC);
  if (target->fd < 0) return false;
  target->real = RealPathOf(target->fd);
  if (!Within(target->real, base.real)) return false;
  std::string below = target->native.substr(base.native.size());
  std::string where = base.real == "/" ? below : base.real + below;
  return target->real == where || LinksFollowed(base, target->native, linkRule);
}

}  // namespace

bool OpenTarget(const Base& base, const std::string& drive, uint32_t linkRule, Target* target) {
  *target = Target{};
  if (!OpenDirect(base, drive, target)) {
    *target = Target{};
    if (!OpenResolved(base, drive, linkRule, target)) return false;
  }
  if (fstat(target->fd, &target->st) != 0) return false;
  target->directory = S_ISDIR(target->st.st_mode);
  if (!target->directory && !S_ISREG(target->st.st_mode)) return false;
  if (!target->directory && !drive.empty() && drive.back() == '\\') return false;
  if (IsAclMachineryBelow(target->real.substr(base.real.size()))) return false;
  target->isBase = target->native.size() == base.native.size();
  if (!target->isBase &&
      (platform::dosattrib::ReadOpen(target->fd, target->native, target->st) & platform::kAttrHidden) != 0) {
    return false;
  }
  target->drive = drive;
  if (target->directory && target->drive.back() != '\\') target->drive += '\\';
  return true;
}

bool ListableEntry(const Base& base, const Target& dir, const char* name, uint32_t linkRule) {
  struct stat link;
  if (fstatat(dir.fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISLNK(link.st_mode)) return true;
  struct stat target;
  if (fstatat(dir.fd, name, &target, 0) != 0 || !RuleFollows(linkRule, link, target)) return false;
  int fd = openat(dir.fd, name, O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  std::string real = RealPathOf(fd);
  close(fd);
  return Within(real, base.real) && !IsAclMachineryBelow(real.substr(base.real.size()));
}

}  // namespace quirn
