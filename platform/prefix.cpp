// The prefix, its layout and the trust of what lies on the way to it.
#include "platform/prefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

#include "platform/dosattrib.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/registry_conf.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

std::string HomeDir() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  // A service started without HOME still has a password entry.
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

// mkdir for one folder that may exist already (as a folder or a symlink to one).
Status MakeFolder(const std::string& native, mode_t mode) {
  if (mkdir(native.c_str(), mode) == 0) return kOk;
  int err = errno;
  struct stat st;
  if (err == EEXIST && stat(native.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? kOk : kAlreadyExists;
  }
  return StatusFromErrno(err, native);
}

// The prefix's own folders are writable by their owner alone, whatever the
// umask would allow: one its group could write would not be trusted.
constexpr mode_t kPrefixFolderMode = 0755;

// mkdir -p, for the prefix itself.
Status MakeFolders(const std::string& native) {
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      if (native[i - 1] == '/') continue;
      Status s = MakeFolder(native.substr(0, i), kPrefixFolderMode);
      if (s != kOk) return s;
    }
  }
  return kOk;
}

// Creates a drive folder given in drive form unless one matches it already
// without regard to case.
Status EnsureDriveFolder(const char* drivePath) {
  std::string native;
  Status s = ResolvePath(drivePath, &native);
  if (s != kOk) return s;
  return MakeFolder(native, 0777);
}

// The prefix given in the environment, with room for `extra` characters
// more (a drive folder is built from it on every path look-up).
bool GivenPrefix(size_t extra, std::string* out) {
  const char* prefix = getenv("VANTORIA_PREFIX");
  if (!prefix || !*prefix) return false;
  size_t length = strlen(prefix);
  out->reserve(length + extra);
  out->assign(prefix, length);
  return true;
}

bool AllowShared() {
  const char* allow = getenv(kAllowSharedPrefixVariable);
  return allow && strcmp(allow, "1") == 0;
}

std::string OwnerOf(uid_t uid) {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
    return std::string(found->pw_name) + " (" + number + ")";
  }
  return number;
}

std::string ModeOf(const struct stat& st) {
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

// A group of the owner's alone, as a user private group is: named after
// the owner, the owner's primary group, no other member.
bool OwnersOwnGroup(const struct stat& st) {
  struct passwd pw;
  struct passwd* user = nullptr;
  char userBuf[4096];
  if (getpwuid_r(st.st_uid, &pw, userBuf, sizeof userBuf, &user) != 0 || !user || user->pw_gid != st.st_gid) {
    return false;
  }
  struct group gr;
  struct group* group = nullptr;
  char groupBuf[16384];
  if (getgrgid_r(st.st_gid, &gr, groupBuf, sizeof groupBuf, &group) != 0 || !group || !group->gr_name ||
      strcmp(group->gr_name, user->pw_name) != 0) {
    return false;
  }
  for (char** member = group->gr_mem; member && *member; ++member) {
    if (strcmp(*member, user->pw_name) != 0) return false;
  }
  return true;
}

// What makes one entry (as lstat saw it) untrustworthy, or nothing. An
// entry in a sticky folder can only be replaced by its owner, so a folder
// on the way (`onTheWay`) may be sticky and writable by everyone, as /tmp
// is; the folder judged itself may not, since others could plant in it
// what is not there yet. One its owner's own group may write is the
// owner's still.
std::string Untrusted(const std::string& path, const struct stat& st, bool shared, bool onTheWay = false) {
  if (!shared && st.st_uid != geteuid() && st.st_uid != 0) {
    return path + " is owned by " + OwnerOf(st.st_uid) + ", not by you or root";
  }
  if (S_ISLNK(st.st_mode)) return std::string();
  bool sticky = onTheWay && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if ((st.st_mode & S_IWOTH) && !sticky) {
    return path + " (owned by " + OwnerOf(st.st_uid) + ") can be written by anyone (mode " + ModeOf(st) + ")";
  }
  if (!shared && (st.st_mode & S_IWGRP) && !sticky && !OwnersOwnGroup(st)) {
    return path + " (owned by " + OwnerOf(st.st_uid) + ") can be written by its group (mode " + ModeOf(st) +
           "; a prefix a group shares needs " + kAllowSharedPrefixVariable + "=1)";
  }
  return std::string();
}

// Walks `path` from the root, judging every entry on the way and, through
// each link, every entry on the way to what it leads to; stops where
// nothing exists yet (or nothing can be seen: using it fails later).
std::string UntrustedChain(const std::string& path, bool shared) {
  std::vector<std::string> pending;  // the components still to walk, last first
  auto push = [&pending](const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= text.size()) {
      size_t end = text.find('/', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  // More to walk after this entry: it is on the way, not the entry judged.
  auto onTheWay = [&pending] {
    for (const std::string& part : pending)
      if (part != ".") return true;
    return false;
  };
  std::string current = "/";
  struct stat st;
  if (lstat("/", &st) == 0) {
    std::string why = Untrusted("/", st, shared, onTheWay());
    if (!why.empty()) return why;
  }
  for (int links = 0; !pending.empty();) {
    std::string part = pending.back();
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      size_t slash = current.find_last_of('/');
      current = slash == 0 ? "/" : current.substr(0, slash);
      continue;
    }
    std::string next = current == "/" ? "/" + part : current + "/" + part;
    if (lstat(next.c_str(), &st) != 0) return std::string();
    // The last component, or where a link there leads, is the entry judged.
    std::string why = Untrusted(next, st, shared, onTheWay());
    if (!why.empty()) return why;
    if (!S_ISLNK(st.st_mode)) {
      current = next;
      continue;
    }
    if (++links > 40) return next + " leads through too many links";
    char target[PATH_MAX];
    ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::string();
    std::string text(target, static_cast<size_t>(n));
    if (text[0] == '/') current = "/";
    push(text);
  }
  return std::string();
}

std::string AbsolutePrefix() {
  std::string prefix = PrefixDir();
  if (!prefix.empty() && prefix[0] == '/') return prefix;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + prefix : prefix;
}

}  // namespace

Status CheckPrefixTrust(std::string* problem) {
  bool shared = AllowShared();
  std::string prefix = AbsolutePrefix();
  std::string why = UntrustedChain(prefix, shared);
  if (why.empty()) why = UntrustedChain(prefix + "/drives", shared);
  if (why.empty()) {
    if (DIR* drives = opendir((prefix + "/drives").c_str())) {
      while (struct dirent* entry = readdir(drives)) {
        if (entry->d_name[0] == '.') continue;
        why = UntrustedChain(prefix + "/drives/" + entry->d_name, shared);
        if (!why.empty()) break;
      }
      closedir(drives);
    }
  }
  if (why.empty()) {
    // run/ is where the installer sets modes and services open sockets: a
    // link there is never followed, whoever planted it.
    std::string run = prefix + "/run";
    struct stat st;
    if (lstat(run.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) why = run + " is a link (owned by " + OwnerOf(st.st_uid) + "), never followed";
      else why = Untrusted(run, st, shared);
    }
  }
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm", "registry.conf"}) {
    if (!why.empty()) break;
    why = UntrustedChain(prefix + "/" + name, shared);
  }
  if (why.empty()) return kOk;
  if (problem) *problem = why;
  return kAccessDenied;
}

std::string PrefixDir() {
  std::string given;
  if (GivenPrefix(0, &given)) return given;
  // A relative XDG_DATA_HOME is invalid (XDG base directories) and ignored.
  const char* data = getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/vantoria";
  return HomeDir() + "/.local/share/vantoria";
}

void SetPrefix(const std::string& dir) {
  setenv("VANTORIA_PREFIX", dir.c_str(), 1);
  RegResetConnection();
  dosattrib::ResetConnection();
}

bool EnsurePrefixLayout() {
  std::string prefix = PrefixDir();
  Status s = CheckPrefixTrust(nullptr);
  if (s == kOk) s = MakeFolders(prefix);
  if (s == kOk) s = MakeFolder(prefix + "/drives", kPrefixFolderMode);
  if (s == kOk) s = MakeFolder(DriveFolder('c'), kPrefixFolderMode);
  if (s == kOk) s = EnsureDriveFolder("C:\\WINNT");
  if (s == kOk) s = EnsureDriveFolder("C:\\WINNT\\system32");
  if (s == kOk) {
    // Sockets of running services live here: only the owner may reach them,
    // whatever the folder's mode was before.
    // The mode is set on the folder itself, opened without following a
    // link: one planted there must not hand its target's mode over.
    std::string run = RunDir();
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) s = StatusFromErrno(errno, run);
    int fd = s == kOk ? open(run.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat st;
    if (s == kOk && fd < 0) {
      s = errno == ELOOP ? kAccessDenied : errno == ENOTDIR ? kAlreadyExists : StatusFromErrno(errno, run);
    }
    if (fd >= 0) {
      if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) s = kAccessDenied;
      else if (fchmod(fd, 0700) != 0) s = StatusFromErrno(errno, run);
      close(fd);
    }
  }
  if (s != kOk) {
    SetLastError(s);
    return false;
  }
  return true;
}

Status MakePrefixFolder() { return MakeFolders(PrefixDir()); }

bool InstallationExists() {
  struct stat st;
  std::string prefix = PrefixDir();
  if (registry_db::HasRegistryConf(prefix)) return true;
  return stat((prefix + "/registry.db").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RunDir() { return PrefixDir() + "/run"; }

Status PrivateRunDir(bool create, std::string* dir) {
  std::string run = RunDir();
  struct stat st;
  if (lstat(run.c_str(), &st) != 0) {
    if (errno != ENOENT) return StatusFromErrno(errno, run);
    if (!create) return kFileNotFound;
    Status s = MakeFolders(PrefixDir());
    if (s != kOk) return s;
    if (mkdir(run.c_str(), 0700) != 0 && errno != EEXIST) return StatusFromErrno(errno, run);
    if (lstat(run.c_str(), &st) != 0) return StatusFromErrno(errno, run);
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return kAccessDenied;
  if (dir) *dir = run;
  return kOk;
}

std::string DriveFolder(char letter) {
  static constexpr char kDrives[] = "/drives/";
  std::string folder;
  if (!GivenPrefix(sizeof kDrives, &folder)) folder = PrefixDir();
  folder += kDrives;
  folder += static_cast<char>(tolower(static_cast<unsigned char>(letter)));
  return folder;
}

}  // namespace platform
