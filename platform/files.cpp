// Files, directories, text streams and the one atomic replace.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "platform/dir_index.h"
#include "platform/dosattrib.h"
#include "platform/files_testing.h"
#include "platform/paths.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

constexpr size_t kDefaultReadChunk = 64 * 1024;
constexpr size_t kWriteFlushAt = 64 * 1024;
constexpr mode_t kNewFileMode = 0644;
// Temporaries of a "w" stream are named kTempPrefix + target name + "-" + six
// random characters, beside the target.
constexpr char kTempPrefix[] = ".vtmp-";
constexpr size_t kTempRandomChars = 6;
constexpr int kMaxLinkHops = 40;  // as the kernel allows

std::atomic<Status> failWrites{kOk};
std::atomic<bool> honourFolderPermissions{false};
std::atomic<size_t> readChunk{kDefaultReadChunk};
std::atomic<bool> namedTemporariesOnly{false};
std::atomic<void (*)(const char*)> temporaryCreated{nullptr};
std::atomic<bool> skipSyncs{false};
std::atomic<int64_t> replacesLeft{0};
std::atomic<int> exitStatus{0};

// files_testing::ExitAtReplace.
void ExitIfReplaceIsDue() {
  if (replacesLeft.load(std::memory_order_relaxed) <= 0) return;
  if (replacesLeft.fetch_sub(1) == 1) _exit(exitStatus.load());
}

bool Fail(Status code) {
  SetLastError(code);
  return false;
}

// Resolves `path`; on failure sets LastError and returns false.
bool Resolve(const char* path, std::string* native) {
  if (!path) return Fail(kInvalidParameter);
  Status s = ResolvePath(path, native);
  return s == kOk ? true : Fail(s);
}

bool FailErrno(int err, const std::string& native, Status existsCode = kAlreadyExists) {
  return Fail(StatusFromErrno(err, native, existsCode));
}

mode_t CurrentUmask() {
  // Reading it from /proc leaves the process's umask alone (setting it to
  // read it would race with other threads creating files).
  if (FILE* f = fopen("/proc/self/status", "re")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      unsigned mask;
      if (sscanf(line, "Umask: %o", &mask) == 1) {
        fclose(f);
        return static_cast<mode_t>(mask);
      }
    }
    fclose(f);
  }
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool StoredReadOnly(const std::string& native) { return dosattrib::Read(native) & kAttrReadOnly; }

// --- listing -----------------------------------------------------------------

bool MatchPattern(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               (*pattern && tolower(static_cast<unsigned char>(*pattern)) ==
                                tolower(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool MatchesAll(const std::string& pattern) { return pattern == "*" || pattern == "*.*"; }

// Upper-cased byte order, as the original file system lists names.
bool ListedBefore(const FindData& a, const FindData& b) {
  int c = strcasecmp(a.name, b.name);
  return c != 0 ? c < 0 : strcmp(a.name, b.name) < 0;
}

uint32_t AttributesOf(const std::string& native, const struct stat& st) {
  uint32_t a = dosattrib::Read(native) & ~(kAttrDirectory | kAttrNormal);
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  return a ? a : kAttrNormal;
}

}  // namespace

struct FindState {
  std::vector<FindData> entries;
  size_t next = 0;
};

// --- text streams --------------------------------------------------------------

struct TextFile {
  int fd = -1;
  char kind = 'r';  // 'r', 'w' or 'a'
  bool binary = false;
  std::string target;  // "w": the file the content replaces
  std::string temp;    // "w": where it is written first
  uint32_t commitAttributes = 0;  // "w": DOS attributes the new content carries
  bool deferSync = false;         // "w": the caller syncs the file system later
  int lockFd = -1;                // "w": holds the temporary's lock past its close
  bool bornHidden = false;        // "w": the temporary carries the hidden attribute in its xattr
  bool unnamed = false;           // "w": a new file's temporary, given the target's name at the commit
  std::vector<char> in;
  size_t inPos = 0;
  size_t inLen = 0;
  uint64_t consumed = 0;  // bytes read from the file so far
  uint64_t limit = kDefaultReadLimit;
  uint64_t expectedSize = UINT64_MAX;  // "r": the size seen when opened, if known
  bool eof = false;
  std::string out;
  Status error = kOk;  // the first failure; the stream is then dead
};

namespace {

void SetError(TextFile* file, Status code) {
  if (file->error == kOk) file->error = code;
  SetLastError(code);
}

bool Flush(TextFile* file) {
  if (file->error != kOk) return false;
  if (Status injected = failWrites.load()) {
    SetError(file, injected);
    return false;
  }
  size_t done = 0;
  while (done < file->out.size()) {
    ssize_t n = write(file->fd, file->out.data() + done, file->out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(file, StatusFromErrno(n < 0 ? errno : ENOSPC, file->temp.empty() ? file->target : file->temp));
      return false;
    }
    done += static_cast<size_t>(n);
  }
  file->out.clear();
  return true;
}

bool WriteBytes(TextFile* file, const char* data, size_t size) {
  if (!file) return Fail(kInvalidHandle);
  if (file->kind == 'r') return Fail(kAccessDenied);
  if (file->error != kOk) return Fail(file->error);
  if (file->binary) {
    file->out.append(data, size);
  } else {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') file->out += '\r';
      file->out += data[i];
    }
  }
  if (file->out.size() >= kWriteFlushAt) return Flush(file);
  return true;
}

// Makes sure unread bytes are buffered; false at end of file or on error.
bool Fill(TextFile* file) {
  if (file->inPos < file->inLen) return true;
  if (file->eof || file->error != kOk) return false;
  // All of a file seen at its opening was read: that is its end. (Had it grown
  // since, a read a moment earlier would have ended there too.)
  if (file->consumed == file->expectedSize && file->consumed <= file->limit && file->consumed > 0) {
    file->eof = true;
    return false;
  }
  file->in.resize(std::max<size_t>(readChunk.load(), 1));
  // Up to the bound, then one byte more to tell a file of exactly that size
  // from a longer one.
  uint64_t room = file->limit - std::min(file->consumed, file->limit);
  size_t want = room == 0 ? 1 : static_cast<size_t>(std::min<uint64_t>(room, file->in.size()));
  for (;;) {
    ssize_t n = read(file->fd, file->in.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(file, StatusFromErrno(errno, file->target));
      return false;
    }
    if (n > 0 && room == 0) {
      SetError(file, kFileTooLarge);
      return false;
    }
    file->consumed += static_cast<uint64_t>(n);
    file->inPos = 0;
    file->inLen = static_cast<size_t>(n);
    if (n == 0) file->eof = true;
    return n > 0;
  }
}

int Get(TextFile* file) { return Fill(file) ? static_cast<unsigned char>(file->in[file->inPos++]) : -1; }
int Peek(TextFile* file) { return Fill(file) ? static_cast<unsigned char>(file->in[file->inPos]) : -1; }

void Discard(TextFile* file) {
  if (file->fd >= 0) close(file->fd);
  if (file->lockFd >= 0) close(file->lockFd);
  if (!file->temp.empty()) unlink(file->temp.c_str());
  delete file;
}

// Where a chain of symlinks ends when its last target does not exist yet
// (a file is then created there); false with LastError on a loop.
bool FollowDanglingLink(const std::string& link, std::string* end) {
  std::string current = link;
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    char text[PATH_MAX];
    ssize_t n = readlink(current.c_str(), text, sizeof text - 1);
    if (n < 0) return FailErrno(errno, current);
    text[n] = '\0';
    if (text[0] == '/') {
      current = text;
    } else {
      size_t slash = current.find_last_of('/');
      current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + text;
    }
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = current;
      return true;
    }
  }
  return FailErrno(ELOOP, link);
}

// Six random name characters, from a generator of each thread's own seeded
// by the system (a name taken already, or planted, is only a retry: the
// temporary is linked in, never opened by its name).
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator = [] {
    uint64_t seed = 0;
    if (getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
      seed = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(time(nullptr));
    return std::mt19937_64(seed);
  }();
  uint64_t bits = generator();
  std::string suffix;
  for (size_t i = 0; i < kTempRandomChars; ++i, bits >>= 6) suffix += kChars[(bits & 63) % (sizeof kChars - 1)];
  return suffix;
}

// The temporary's name for `base` in `dir`, without its random part.
std::string TemporaryStem(const std::string& dir, const std::string& base) {
  return (dir == "/" ? "" : dir) + "/" + kTempPrefix + base.substr(0, 200) + "-";
}

// Links the unnamed temporary `fd` into its folder under a temporary's
// name (`stem` and a random part), locked first: nobody can reach it
// before. False with errno when it cannot be named.
bool NameTemporary(int fd, const std::string& stem, std::string* name) {
  flock(fd, LOCK_EX | LOCK_NB);  // nobody else can reach it yet
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem + RandomSuffix();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      *name = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Whether an unnamed file can be given a name here: through its
// /proc/self/fd link (linkat by descriptor alone needs a privilege).
bool CanNameUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

// A temporary with no name yet: locked and marked hidden before it is
// linked into `dir`, so that nobody ever sees it unlocked or unmarked.
// -1 where the file system cannot do it (the caller then names it at once).
int UnnamedTemporary(const std::string& dir, const std::string& stem, std::string* name, bool* hidden,
                     mode_t* newFileMode) {
  // Made with a new file's mode, so that the kernel tells what the umask
  // leaves of it (reading the umask otherwise costs a read of
  // /proc/self/status), then private until it is complete.
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kNewFileMode);
  if (fd < 0) return -1;
  struct stat made;
  if (fstat(fd, &made) == 0) *newFileMode = made.st_mode & 07777;
  fchmod(fd, 0600);
  if (auto hook = temporaryCreated.load()) hook(dir.c_str());
  *hidden = dosattrib::WriteNewFd(fd, kAttrHidden) == kOk;
  if (NameTemporary(fd, stem, name)) return fd;
  close(fd);
  *hidden = false;
  return -1;
}

// Creates the temporary for a "w" stream of `base` in `dir`, locked, and
// hidden where extended attributes are kept; -1 with LastError.
// *newFileMode: the mode a new file gets under the umask, when learnt on the
// way (else left as it is).
int NewTemporary(const std::string& dir, const std::string& base, std::string* name, bool* hidden,
                 mode_t* newFileMode) {
  std::string stem = TemporaryStem(dir, base);
  *hidden = false;
  if (!namedTemporariesOnly.load()) {
    int fd = UnnamedTemporary(dir, stem, name, hidden, newFileMode);
    if (fd >= 0) return fd;
  }
  // Named at once: a sweep may see it before its lock and take it for a
  // stale one, so it is locked and then looked up again, and made anew when
  // the name is no longer its own.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<char> path(stem.begin(), stem.end());
    path.insert(path.end(), kTempRandomChars, 'X');
    path.push_back('\0');
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      SetLastError(StatusFromErrno(errno, dir + "/" + base, kFileExists));
      return -1;
    }
    if (auto hook = temporaryCreated.load()) hook(path.data());
    struct stat held, named;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (fstat(fd, &held) == 0 && lstat(path.data(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      *name = path.data();
      *hidden = dosattrib::WriteNewFd(fd, kAttrHidden) == kOk;
      return fd;
    }
    close(fd);
  }
  SetLastError(kFileExists);
  return -1;
}

// Opens a "w" stream. A regular file (or a new one) is written to a
// temporary file beside it, created with O_EXCL under a random name, and
// renamed over it at the end; a replaced file keeps its mode (and its owner
// where we may). A symlink is followed: what it points at is replaced and
// the link stays. Anything else that exists (a device, a FIFO) is written in
// place, as there is no file to replace.
// `facts` are what the resolution of `native` learnt: a path seen there as
// anything but a link, or as missing, is not looked up again.
TextFile* OpenReplacement(const std::string& native, const detail::PathFacts& facts, uint32_t flags,
                          TextFile* file) {
  std::string target = native;
  struct stat st;
  bool exists;
  bool isLink;
  if (facts.kind == detail::PathFacts::kExists && !S_ISLNK(facts.st.st_mode)) {
    st = facts.st;
    exists = true;
    isLink = false;
  } else if (facts.kind == detail::PathFacts::kMissing) {
    exists = false;
    isLink = false;
  } else {
    exists = stat(target.c_str(), &st) == 0;
    struct stat link;
    isLink = lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  }
  if (isLink) {
    char real[PATH_MAX];
    if (!exists) {
      if (!FollowDanglingLink(native, &target)) return nullptr;
    } else if (S_ISREG(st.st_mode) && realpath(native.c_str(), real)) {
      target = real;
    }
  }
  if (exists) {
    if (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0 ||
        (S_ISREG(st.st_mode) && StoredReadOnly(target))) {
      SetLastError(kAccessDenied);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode) || (isLink && target == native)) {
      // A device, a FIFO, or a regular file behind a link that cannot be
      // named (/proc/self/fd/N): written in place.
      int openFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (S_ISREG(st.st_mode) ? O_TRUNC : 0);
      int fd = open(target.c_str(), openFlags);
      if (fd < 0) {
        SetLastError(StatusFromErrno(errno, target));
        return nullptr;
      }
      file->fd = fd;
      file->target = target;
      return file;
    }
  }
  size_t slash = target.find_last_of('/');
  std::string dir = slash == 0 ? "/" : target.substr(0, slash);
  std::string base = target.substr(slash + 1);
  if (!exists && !namedTemporariesOnly.load() && CanNameUnnamed()) {
    // A new file: written without a name, which nobody can reach, and
    // linked in under the target's at the commit, once complete and marked.
    // Its mode is the new file's (the umask applied by the kernel).
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, (flags & kWriteOwnerOnly) ? 0600 : kNewFileMode);
    if (fd >= 0) {
      if (flags & kWriteOwnerOnly) fchmod(fd, 0600);  // whatever the umask
      if (auto hook = temporaryCreated.load()) hook(dir.c_str());
      file->fd = fd;
      file->target = target;
      file->unnamed = true;
      return file;
    }
  }
  std::string temp;
  mode_t newFileMode = 07777;  // not learnt
  int fd = NewTemporary(dir, base, &temp, &file->bornHidden, &newFileMode);
  if (fd < 0) return nullptr;
  // Held until the stream is closed (past the rename): a temporary nobody
  // holds was left by a writer that died (RemoveStaleReplacements).
  file->lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  mode_t mode;
  if (exists) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the new file stays ours.
    }
    mode = st.st_mode & 07777;
    if (flags & kWriteOwnerOnly) mode &= ~static_cast<mode_t>(077);
  } else {
    mode = (flags & kWriteOwnerOnly) ? 0600 : newFileMode != 07777 ? newFileMode : kNewFileMode & ~CurrentUmask();
  }
  fchmod(fd, mode);
  file->fd = fd;
  file->target = target;
  file->temp = temp;
  return file;
}

}  // namespace

// Resolves `path` and stat()s the result, with no second call when the
// resolution already learnt the answer. False with LastError set.
bool ResolveAndStat(const char* path, std::string* native, struct stat* st) {
  if (!path) return Fail(kInvalidParameter);
  detail::PathFacts facts;
  Status s = detail::ResolvePathFacts(path, native, &facts);
  if (s != kOk) return Fail(s);
  if (facts.kind == detail::PathFacts::kMissing) return Fail(facts.missing);
  if (facts.kind == detail::PathFacts::kExists && !S_ISLNK(facts.st.st_mode)) {
    *st = facts.st;
    return true;
  }
  if (stat(native->c_str(), st) != 0) return FailErrno(errno, *native);
  return true;
}

uint32_t GetFileAttributes(const char* path) {
  std::string native;
  struct stat st;
  if (!ResolveAndStat(path, &native, &st)) return kInvalidAttributes;
  return AttributesOf(native, st);
}

bool SetFileAttributes(const char* path, uint32_t attributes) {
  std::string native;
  if (!Resolve(path, &native)) return false;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return FailErrno(errno, native);
  bool dir = S_ISDIR(st.st_mode);
  uint32_t stored = attributes & ~(kAttrDirectory | kAttrNormal);
  if (dir) stored |= kAttrDirectory;  // as Samba stores a folder's word
  mode_t mode = st.st_mode & 07777;
  bool readOnly = stored & kAttrReadOnly;
  // A folder's read-only bit is only a mark (as on the original): its mode
  // stays, or nothing could be created in it.
  if (!dir && !readOnly && StoredReadOnly(native) && !(mode & S_IWUSR)) {
    if (chmod(native.c_str(), mode | S_IWUSR) != 0) return FailErrno(errno, native);
  }
  if (Status s = dosattrib::Write(native, stored)) return Fail(s);
  if (!dir && readOnly && (mode & S_IWUSR)) {
    if (chmod(native.c_str(), mode & ~S_IWUSR) != 0) return FailErrno(errno, native);
  }
  return true;
}

bool FileExists(const char* path) {
  std::string native;
  struct stat st;
  return ResolveAndStat(path, &native, &st);
}

bool IsDirectory(const char* path) {
  std::string native;
  struct stat st;
  return ResolveAndStat(path, &native, &st) && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const char* path) {
  std::string native;
  if (!Resolve(path, &native)) return false;
  if (mkdir(native.c_str(), 0777) != 0) return FailErrno(errno, native);
  return true;
}

bool RemoveDirectory(const char* path) {
  std::string native;
  if (!Resolve(path, &native)) return false;
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) return FailErrno(errno, native);
  if (!S_ISDIR(st.st_mode)) return Fail(kDirectoryName);
  if (rmdir(native.c_str()) != 0) return FailErrno(errno, native, kDirNotEmpty);
  dosattrib::Forget(native);
  return true;
}

bool DeleteFile(const char* path) {
  std::string native;
  if (!Resolve(path, &native)) return false;
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) return FailErrno(errno, native);
  if (S_ISDIR(st.st_mode)) return Fail(kAccessDenied);
  // The folder's permissions decide, so a read-only file goes too.
  if (honourFolderPermissions.load()) {
    size_t slash = native.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    struct stat parent;
    if (stat(folder.c_str(), &parent) == 0 && !(parent.st_mode & S_IWUSR)) return Fail(kAccessDenied);
  }
  if (unlink(native.c_str()) != 0) return FailErrno(errno, native);
  dosattrib::Forget(native);
  return true;
}

FindHandle FindFirstFile(const char* pattern, FindData* data) {
  if (!pattern || !data) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  std::string whole = pattern;
  bool driveForm = whole.size() >= 2 && isalpha(static_cast<unsigned char>(whole[0])) && whole[1] == ':';
  size_t sep = whole.find_last_of(driveForm ? "\\/" : "/");
  std::string dirPart, namePart;
  if (sep != std::string::npos) {
    dirPart = sep == 0 ? "/" : whole.substr(0, sep);
    namePart = whole.substr(sep + 1);
  } else if (driveForm) {
    dirPart = whole.substr(0, 2);
    namePart = whole.substr(2);
  } else {
    SetLastError(kPathNotFound);
    return nullptr;
  }
  std::string native;
  if (!Resolve(dirPart.c_str(), &native)) return nullptr;
  DIR* dir = opendir(native.c_str());
  if (!dir) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? kPathNotFound : StatusFromErrno(err, native));
    return nullptr;
  }
  auto* state = new FindState;
  bool all = MatchesAll(namePart);
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (IsReplacementTemporary(name)) continue;  // never a document, never an ACL
    // Legal on Linux, but no Windows path can name it: a drive path would
    // split it and reach another object.
    if (strchr(name, '\\')) continue;
    if (!all && !MatchPattern(namePart.c_str(), name)) continue;
    std::string full = native == "/" ? "/" + std::string(name) : native + "/" + name;
    struct stat st;
    // Relative to the open folder: no walk down the whole path per entry.
    if (fstatat(dirfd(dir), name, &st, 0) != 0) continue;  // a dangling link is nothing to open
    FindData found{};
    snprintf(found.name, sizeof found.name, "%s", name);
    found.attributes = AttributesOf(full, st);
    found.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    found.writeTime = static_cast<int64_t>(st.st_mtime);
    state->entries.push_back(found);
  }
  closedir(dir);
  if (state->entries.empty()) {
    delete state;
    SetLastError(kFileNotFound);
    return nullptr;
  }
  std::sort(state->entries.begin(), state->entries.end(), ListedBefore);
  *data = state->entries[0];
  state->next = 1;
  return state;
}

bool FindNextFile(FindHandle handle, FindData* data) {
  if (!handle) return Fail(kInvalidHandle);
  if (!data) return Fail(kInvalidParameter);
  if (handle->next >= handle->entries.size()) return Fail(kNoMoreFiles);
  *data = handle->entries[handle->next++];
  return true;
}

void FindClose(FindHandle handle) { delete handle; }

struct FindBatches {
  std::string native;
  int fd = -1;
  bool started = false;
  std::string last;  // the last name given
};

FindBatches* OpenFindBatches(const char* directory) {
  std::string native;
  if (!directory || !Resolve(directory, &native)) return nullptr;
  int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    SetLastError(err == ENOENT || err == ENOTDIR ? kPathNotFound : StatusFromErrno(err, native));
    return nullptr;
  }
  auto* batches = new FindBatches;
  batches->native = std::move(native);
  batches->fd = fd;
  return batches;
}

bool NextFindBatch(FindBatches* batches, size_t batch, std::vector<std::string>* names) {
  names->clear();
  if (!batches || batch == 0) return Fail(kInvalidParameter);
  auto precedes = [](const char* a, const char* b) {
    int c = strcasecmp(a, b);
    return c != 0 ? c < 0 : strcmp(a, b) < 0;
  };
  auto before = [&](const std::string& a, const std::string& b) { return precedes(a.c_str(), b.c_str()); };
  int fd = openat(batches->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) close(fd);
    return FailErrno(errno, batches->native);
  }
  // The first `batch` names after the last one given: the largest on top.
  std::vector<std::string>& kept = *names;
  while (struct dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || IsReplacementTemporary(name) || strchr(name, '\\'))
      continue;
    if (batches->started && !precedes(batches->last.c_str(), name)) continue;
    if (kept.size() == batch) {
      if (!precedes(name, kept.front().c_str())) continue;
      std::pop_heap(kept.begin(), kept.end(), before);
      kept.back() = name;
    } else {
      kept.emplace_back(name);
    }
    std::push_heap(kept.begin(), kept.end(), before);
  }
  closedir(dir);
  if (kept.empty()) return Fail(kNoMoreFiles);
  std::sort_heap(kept.begin(), kept.end(), before);
  batches->started = true;
  batches->last = kept.back();
  return true;
}

bool FindBatchEntry(FindBatches* batches, const std::string& name, FindData* data) {
  struct stat st;
  if (!batches || fstatat(batches->fd, name.c_str(), &st, 0) != 0) return false;
  *data = FindData{};
  snprintf(data->name, sizeof data->name, "%s", name.c_str());
  data->attributes = AttributesOf(batches->native == "/" ? "/" + name : batches->native + "/" + name, st);
  data->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->writeTime = static_cast<int64_t>(st.st_mtime);
  return true;
}

void CloseFindBatches(FindBatches* batches) {
  if (!batches) return;
  close(batches->fd);
  delete batches;
}

TextFile* OpenText(const char* path, const char* mode) { return OpenText(path, mode, 0); }

TextFile* OpenText(const char* path, const char* mode, uint32_t flags) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  bool binary = false;
  for (const char* m = mode + 1; *m; ++m) {
    if (*m == 'b') {
      binary = true;
    } else if (*m != 't') {
      SetLastError(kInvalidParameter);
      return nullptr;
    }
  }
  if (!path) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  std::string native;
  detail::PathFacts facts;
  if (Status s = detail::ResolvePathFacts(path, &native, &facts)) {
    SetLastError(s);
    return nullptr;
  }
  // A name the resolution saw missing (its folder's index, kept current by
  // its notices or its times) is not looked for again.
  if (mode[0] == 'r' && facts.kind == detail::PathFacts::kMissing) {
    SetLastError(facts.missing);
    return nullptr;
  }
  auto* file = new TextFile;
  file->kind = mode[0];
  file->binary = binary;
  file->target = native;
  if (file->kind == 'w') {
    if (!OpenReplacement(native, facts, flags, file)) {
      delete file;
      return nullptr;
    }
    // Its own temporary is locked, so only dead writers' go.
    size_t slash = file->target.find_last_of('/');
    if ((flags & kWriteRemoveStale) && slash != std::string::npos)
      RemoveStaleReplacements(file->target.substr(0, slash).c_str(),
                              file->target.substr(slash + 1).c_str());
    return file;
  }
  if (file->kind == 'a' && StoredReadOnly(native)) {
    delete file;
    SetLastError(kAccessDenied);
    return nullptr;
  }
  int openFlags = file->kind == 'r' ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
  bool ownerOnly = file->kind == 'a' && (flags & kWriteOwnerOnly);
  file->fd = open(native.c_str(), openFlags | O_CLOEXEC, ownerOnly ? 0600 : kNewFileMode);
  // A regular file the resolution just saw needs no second look; its size
  // tells a reader where the end is without one more read.
  bool seenRegular = facts.kind == detail::PathFacts::kExists && S_ISREG(facts.st.st_mode);
  if (seenRegular && file->kind == 'r') file->expectedSize = static_cast<uint64_t>(facts.st.st_size);
  struct stat st;
  if (file->fd < 0 || (!seenRegular && fstat(file->fd, &st) == 0 && S_ISDIR(st.st_mode))) {
    Status s = file->fd < 0 ? StatusFromErrno(errno, native) : kAccessDenied;
    Discard(file);
    SetLastError(s);
    return nullptr;
  }
  // A log of secrets found open to others is closed to them before more goes in.
  if (ownerOnly && fstat(file->fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
    fchmod(file->fd, st.st_mode & 0700);
  return file;
}

void SetReadLimit(TextFile* file, uint64_t bytes) {
  if (file) file->limit = bytes;
}

char* ReadLine(TextFile* file, char* buffer, int size) { return ReadLine(file, buffer, size, nullptr); }

char* ReadLine(TextFile* file, char* buffer, int size, size_t* length) {
  if (length) *length = 0;
  if (!file) {
    SetLastError(kInvalidHandle);
    return nullptr;
  }
  if (!buffer || size <= 0) {
    SetLastError(kInvalidParameter);
    return nullptr;
  }
  if (file->kind != 'r') {
    SetLastError(kAccessDenied);
    return nullptr;
  }
  // Whole runs of the buffer up to the line end. In text mode only CR LF
  // changes (to LF): a CR just before the LF is dropped, and a CR that ends
  // the run is looked at on its own, since its LF may come in the next read.
  size_t n = 0;
  const size_t room = static_cast<size_t>(size) - 1;
  while (n < room && Fill(file)) {
    const char* start = file->in.data() + file->inPos;
    size_t take = std::min(file->inLen - file->inPos, room - n);
    const char* lf = static_cast<const char*>(memchr(start, '\n', take));
    if (lf) {
      size_t span = static_cast<size_t>(lf - start) + 1;
      size_t kept = span;
      if (!file->binary && lf > start && lf[-1] == '\r') --kept;
      memcpy(buffer + n, start, kept - 1);
      n += kept - 1;
      buffer[n++] = '\n';
      file->inPos += span;
      break;
    }
    bool crLast = !file->binary && start[take - 1] == '\r';
    size_t span = crLast ? take - 1 : take;
    memcpy(buffer + n, start, span);
    n += span;
    file->inPos += span;
    if (crLast) {
      ++file->inPos;
      // CR LF is one line end even when the two arrive in different reads.
      int c = Peek(file) == '\n' ? Get(file) : '\r';
      buffer[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  }
  buffer[n] = '\0';
  if (length) *length = n;
  if (n == 0 && size > 1) return nullptr;
  return buffer;
}

bool WriteText(TextFile* file, const char* text) {
  if (!text) return Fail(kInvalidParameter);
  return WriteBytes(file, text, strlen(text));
}

bool PrintText(TextFile* file, const char* format, ...) {
  if (!format) return Fail(kInvalidParameter);
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return Fail(kInvalidParameter);
  }
  std::vector<char> text(static_cast<size_t>(n) + 1);
  vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return WriteBytes(file, text.data(), static_cast<size_t>(n));
}

namespace {

// Gives a new file's unnamed temporary (open as `held`) the target's name.
// Should the name have been taken since the stream was opened, the
// temporary is named as one, locked and hidden first as every temporary
// is, and renamed over it. False with errno.
bool LinkUnnamed(TextFile* file, int held) {
  std::string self = "/proc/self/fd/" + std::to_string(held);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, file->target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  size_t slash = file->target.find_last_of('/');
  std::string dir = slash == 0 ? "/" : file->target.substr(0, slash);
  bool marked = !(file->commitAttributes & kAttrHidden) &&
                dosattrib::WriteNewFd(held, kAttrHidden | file->commitAttributes) == kOk;
  if (!NameTemporary(held, TemporaryStem(dir, file->target.substr(slash + 1)), &file->temp)) return false;
  if (marked && file->commitAttributes == 0) dosattrib::RemoveFd(held);
  if (marked && file->commitAttributes != 0) dosattrib::WriteNewFd(held, file->commitAttributes);
  if (rename(file->temp.c_str(), file->target.c_str()) != 0) return false;
  file->temp.clear();
  return true;
}

// CloseText of a new file's unnamed temporary: written, synced and given
// its attributes, then linked in, so the name is never seen without them.
bool CommitUnnamed(TextFile* file) {
  Flush(file);
  if (file->error == kOk && !file->deferSync && !skipSyncs.load() && fsync(file->fd) != 0)
    SetError(file, StatusFromErrno(errno, file->target));
  bool inXattr = false;
  if (file->error == kOk && file->commitAttributes != 0) {
    Status s = dosattrib::WriteNewFd(file->fd, file->commitAttributes);
    if (s == kOk)
      inXattr = true;
    else if (s != kNotSupported)
      SetError(file, s);
  }
  // A second descriptor names the file once the first is closed, so that a
  // failure the close reports is seen before anything is committed.
  file->lockFd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  if (file->lockFd < 0) SetError(file, StatusFromErrno(errno, file->target));
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0) SetError(file, StatusFromErrno(errno, file->target));
  if (file->error == kOk) {
    ExitIfReplaceIsDue();
    if (!LinkUnnamed(file, file->lockFd)) {
      SetError(file, StatusFromErrno(errno, file->target));
    } else {
      dosattrib::Forget(file->target);
      // Where no extended attribute carries them.
      if (file->commitAttributes != 0 && !inXattr) dosattrib::Write(file->target, file->commitAttributes);
    }
  }
  Status error = file->error;
  Discard(file);
  if (error != kOk) return Fail(error);
  return true;
}

}  // namespace

bool CloseText(TextFile* file) {
  if (!file) return Fail(kInvalidHandle);
  if (file->unnamed) return CommitUnnamed(file);
  if (file->kind != 'r') Flush(file);
  bool replaces = file->kind == 'w' && !file->temp.empty();
  if (replaces && file->error == kOk && !file->deferSync && !skipSyncs.load() &&
      fsync(file->fd) != 0) {
    SetError(file, StatusFromErrno(errno, file->temp));
  }
  // On the temporary, so the content is never seen without its attributes.
  // It was born hidden; a content meant to carry no attributes loses that.
  bool inXattr = false;
  if (replaces && file->error == kOk) {
    if (file->commitAttributes == kAttrHidden && file->bornHidden) {
      inXattr = true;
    } else if (file->commitAttributes != 0) {
      if (Status s = dosattrib::WriteNew(file->temp, file->commitAttributes, &inXattr)) SetError(file, s);
    } else if (file->bornHidden) {
      dosattrib::RemoveFd(file->fd);
    }
  }
  int fd = file->fd;
  file->fd = -1;
  if (close(fd) != 0 && file->kind != 'r') {
    SetError(file, StatusFromErrno(errno, replaces ? file->temp : file->target));
  }
  // The lock (on lockFd) outlives the rename: until then the temporary is
  // never taken for a stale one.
  if (replaces && file->error == kOk) {
    ExitIfReplaceIsDue();
    if (rename(file->temp.c_str(), file->target.c_str()) != 0) {
      SetError(file, StatusFromErrno(errno, file->target));
    } else {
      // The new file has only the attributes given for it, in either store.
      dosattrib::Forget(file->target);
      // Where no extended attribute carried them through the rename.
      if (file->commitAttributes != 0 && !inXattr &&
          dosattrib::Read(file->target) != file->commitAttributes) {
        dosattrib::Write(file->target, file->commitAttributes);
        dosattrib::Forget(file->temp);
      }
      file->temp.clear();
    }
  }
  Status error = file->error;
  Discard(file);
  if (error != kOk) return Fail(error);
  return true;
}

void AbandonText(TextFile* file) {
  if (file) Discard(file);
}

void SetReplacementAttributes(TextFile* file, uint32_t attributes) {
  if (file && file->kind == 'w') file->commitAttributes = attributes & ~(kAttrDirectory | kAttrNormal);
}

void DeferReplacementSync(TextFile* file) {
  if (file && file->kind == 'w') file->deferSync = true;
}

bool SyncFileSystem(const char* path) {
  std::string native;
  if (!Resolve(path, &native)) return false;
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno, native);
  int rc = syncfs(fd);
  int err = errno;
  close(fd);
  if (rc != 0) return FailErrno(err, native);
  return true;
}

bool IsReplacementTemporary(const char* name) {
  if (!name || strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0) return false;
  size_t length = strlen(name);
  size_t minimum = sizeof kTempPrefix - 1 + 1 + kTempRandomChars;  // prefix, "-", random part
  return length >= minimum && name[length - kTempRandomChars - 1] == '-';
}

namespace {

// A "|"-separated list of patterns.
bool MatchAnyPattern(const char* patterns, const char* name) {
  std::string list = patterns;
  for (size_t at = 0;;) {
    size_t bar = list.find('|', at);
    std::string one = list.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (MatchPattern(one.c_str(), name)) return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

// RemoveStaleReplacements for the targets `isTarget` accepts.
template <typename Accepts>
int RemoveStaleTargets(const char* directory, const Accepts& isTarget) {
  std::string native;
  if (!Resolve(directory, &native)) return 0;
  DIR* dir = opendir(native.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (struct dirent* entry = readdir(dir)) {
    if (!IsReplacementTemporary(entry->d_name)) continue;
    std::string target(entry->d_name + sizeof kTempPrefix - 1);
    target.resize(target.size() - kTempRandomChars - 1);
    if (!isTarget(target.c_str())) continue;
    std::string full = native + "/" + entry->d_name;
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat held, named;
    // A writer still at work holds the lock; and the name must still be the
    // file we locked (a finished writer renamed it away meanwhile). A
    // folder goes only while empty.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
        (S_ISREG(held.st_mode) || S_ISDIR(held.st_mode)) && lstat(full.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
        (S_ISDIR(held.st_mode) ? rmdir(full.c_str()) : unlink(full.c_str())) == 0) {
      dosattrib::Forget(full);
      ++removed;
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}

}  // namespace

int RemoveStaleReplacements(const char* directory, const char* targetPattern) {
  if (!targetPattern) return 0;
  return RemoveStaleTargets(directory, [targetPattern](const char* name) { return MatchAnyPattern(targetPattern, name); });
}

int RemoveStaleReplacements(const char* directory, bool (*isTarget)(const char* name)) {
  if (!isTarget) return 0;
  return RemoveStaleTargets(directory, isTarget);
}

bool CreateDirectoryWithAttributes(const char* path, uint32_t attributes) {
  std::string native;
  if (!Resolve(path, &native)) return false;
  struct stat st;
  if (lstat(native.c_str(), &st) == 0) return Fail(kAlreadyExists);
  size_t slash = native.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  std::string base = native.substr(slash + 1);
  uint32_t stored = (attributes & ~(kAttrDirectory | kAttrNormal)) | kAttrDirectory;
  mode_t mode = 0777 & ~CurrentUmask();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string stem = TemporaryStem(parent, base);
    std::vector<char> temp(stem.begin(), stem.end());
    temp.insert(temp.end(), kTempRandomChars, 'X');
    temp.push_back('\0');
    if (!mkdtemp(temp.data())) return FailErrno(errno, native);
    // Locked, and still ours after the lock (a sweep may have taken the
    // empty folder between the two): then marked and moved into place.
    int fd = open(temp.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat held, named;
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0 || lstat(temp.data(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      if (fd >= 0) close(fd);
      continue;
    }
    fchmod(fd, mode);
    bool inXattr = false;
    Status marked = dosattrib::WriteNew(temp.data(), stored, &inXattr);
    if (marked != kOk) {
      rmdir(temp.data());
      close(fd);
      return Fail(marked);
    }
    int rc = renameat2(AT_FDCWD, temp.data(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE);
    int err = errno;
    if (rc != 0) {
      rmdir(temp.data());
      dosattrib::Forget(temp.data());
      close(fd);
      if (err == EEXIST) return Fail(kAlreadyExists);
      if (err != EINVAL && err != ENOSYS) return FailErrno(err, native);
      // No rename that refuses to replace: made in place, marked at once.
      if (mkdir(native.c_str(), 0777) != 0) return FailErrno(errno, native);
      if (Status s = dosattrib::Write(native, stored)) return Fail(s);
      return true;
    }
    close(fd);
    if (!inXattr) {
      dosattrib::Forget(temp.data());
      dosattrib::Write(native, stored);
    }
    return true;
  }
  return Fail(kFileExists);
}

bool ReadWholeFile(const char* path, std::string* content, uint64_t limit) {
  if (!content) return Fail(kInvalidParameter);
  std::string native;
  if (!Resolve(path, &native)) return false;
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno, native);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(kAccessDenied);
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      close(fd);
      return FailErrno(err, native);
    }
    if (n == 0) break;
    if (data.size() + static_cast<uint64_t>(n) > limit) {
      close(fd);
      return Fail(kFileTooLarge);
    }
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  *content = std::move(data);
  return true;
}

bool ReplaceFile(const char* path, const void* data, size_t size, uint32_t flags) {
  if (!data && size > 0) return Fail(kInvalidParameter);
  TextFile* file = OpenText(path, "wb", flags);
  if (!file) return false;
  if (size > 0 && !WriteBytes(file, static_cast<const char*>(data), size)) {
    Status s = file->error;
    AbandonText(file);
    return Fail(s);
  }
  return CloseText(file);
}

namespace files_testing {

void FailWrites(Status code) { failWrites = code; }

void SkipSyncs(bool on) { skipSyncs = on; }

void ExitAtReplace(int64_t n, int status) {
  exitStatus = status;
  replacesLeft = n > 0 ? n : 0;
}

void SetReadChunk(size_t bytes) { readChunk = bytes ? bytes : kDefaultReadChunk; }

void HonourFolderPermissions(bool on) { honourFolderPermissions = on; }

void UseNamedTemporariesOnly(bool on) { namedTemporariesOnly = on; }

void AfterTemporaryCreated(void (*hook)(const char* where)) { temporaryCreated = hook; }

}  // namespace files_testing

}  // namespace platform
