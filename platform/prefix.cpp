#include "platform/prefix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// mkdir -p, for the prefix itself.
Status MakeFolders(const std::string& native) {
  for (size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      if (native[i - 1] == '/') continue;
      Status s = MakeFolder(native.substr(0, i), 0777);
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

}  // namespace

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
  Status s = MakeFolders(prefix);
  if (s == kOk) s = MakeFolder(prefix + "/drives", 0777);
  if (s == kOk) s = MakeFolder(DriveFolder('c'), 0777);
  if (s == kOk) s = EnsureDriveFolder("C:\\WINNT");
  if (s == kOk) s = EnsureDriveFolder("C:\\WINNT\\system32");
  if (s == kOk) {
    // Sockets of running services live here: only the owner may reach them,
    // whatever the folder's mode was before.
    std::string run = RunDir();
    s = MakeFolder(run, 0700);
    if (s == kOk && chmod(run.c_str(), 0700) != 0) s = StatusFromErrno(errno, run);
  }
  if (s != kOk) {
    SetLastError(s);
    return false;
  }
  return true;
}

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
