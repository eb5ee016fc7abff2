// Drive paths over the prefix: resolution, normal form and display form.
#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/dir_index.h"
#include "platform/prefix.h"
#include "platform/win32_errno.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char kWindowsDirectory[] = "C:\\WINNT";
constexpr const char kSystemDirectory[] = "C:\\WINNT\\system32";

bool IsSeparator(char c, bool backslashToo) { return c == '/' || (backslashToo && c == '\\'); }

// Splits into components, folding "." and ".." (never above the start).
std::vector<std::string> Components(const char* text, bool backslashToo) {
  std::vector<std::string> parts;
  parts.reserve(8);  // one allocation for a usual path
  const char* p = text;
  while (*p) {
    while (*p && IsSeparator(*p, backslashToo)) ++p;
    const char* start = p;
    while (*p && !IsSeparator(*p, backslashToo)) ++p;
    std::string part(start, p);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts, size_t from = 0) {
  size_t size = root.size() + 1;
  for (size_t i = from; i < parts.size(); ++i) size += parts[i].size() + 1;
  std::string out;
  out.reserve(size);
  out = root;
  for (size_t i = from; i < parts.size(); ++i) {
    if (out.empty() || out.back() != '/') out += '/';
    out += parts[i];
  }
  return out.empty() ? "/" : out;
}

// The lexical normal form of an absolute native path.
std::string NormalNative(const char* native) { return Join("", Components(native, false)); }

// The folders from `root` down to component `count` of `parts`.
std::string Prefix(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  std::string out = root;
  for (size_t i = 0; i < count; ++i) {
    if (out.empty() || out.back() != '/') out += '/';
    out += parts[i];
  }
  return out.empty() ? "/" : out;
}

// The deepest folder of `parts` that has an index, and what it says of the
// next component, parts[*k], without a system call (kNoIndex: none has).
// `exact` is Join(root, parts); each folder is a start of it, so that no
// path is built, since this runs before every look-up. *end: where that
// folder's path ends in `exact`.
detail::CachedName DeepestIndexed(const std::string& root, const std::vector<std::string>& parts,
                                  const std::string& exact, size_t* k, size_t* end, detail::DirStamp* stamp,
                                  bool* current) {
  *end = exact.size();
  for (*k = parts.size(); (*k)-- > 0;) {
    *end -= parts[*k].size() + (*k == 0 && root.back() == '/' ? 0 : 1);
    detail::CachedName guess = detail::PeekName(std::string_view(exact.data(), *end), parts[*k], stamp, current);
    if (guess != detail::CachedName::kNoIndex) return guess;
  }
  return detail::CachedName::kNoIndex;
}

// Whether the deepest folder of `parts` that has an index lacks the next
// component, in any case, and the folder is unchanged: the path is missing,
// learnt by one stat() (a File ACL that is not there, on every request), or
// by none where the folder's notices tell it is unchanged.
bool KnownMissing(const std::string& root, const std::vector<std::string>& parts,
                  const std::string& exact, detail::PathFacts* facts) {
  if (root.empty() || exact.size() >= PATH_MAX) return false;
  size_t k, end;
  detail::DirStamp stamp;
  bool current = false;
  detail::CachedName guess = DeepestIndexed(root, parts, exact, &k, &end, &stamp, &current);
  if (guess != detail::CachedName::kAbsent) return false;
  if (!current) {
    char folder[PATH_MAX];
    memcpy(folder, exact.data(), end);
    folder[end] = '\0';
    struct stat st;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    std::string found;
    if (!detail::StillHolds(stamp, st) &&
        detail::LookUpName(folder, st, parts[k], &found) != detail::NameMatch::kNone) {
      return false;
    }
  }
  facts->kind = detail::PathFacts::kMissing;
  facts->missing = k + 1 == parts.size() ? kFileNotFound : kPathNotFound;
  return true;
}

// Resolves `parts` below the existing folder `root`. A path the indexes
// show missing is settled by KnownMissing; else the exact path is tried
// first, which is one system call when every component matches. Else
// resolution starts from the deepest folder that exists as given (a folder
// with an index in the cache is tried before probing), and each component
// from there is looked up in its folder's index: exactly, else without
// regard to case (the first in byte order of the names that match), else
// the rest is kept as given. `checkRoot` asks for the root to be a folder
// (3 otherwise), as for a drive's folder.
Status ResolveBelow(const std::string& root, const std::vector<std::string>& parts, bool checkRoot,
                    std::string* native, detail::PathFacts* facts) {
  *facts = detail::PathFacts{};
  std::string exact = Join(root, parts);
  if (exact.size() >= PATH_MAX) return kFilenameTooLong;
  struct stat st;
  if (KnownMissing(root, parts, exact, facts)) {
    *native = std::move(exact);
    return kOk;
  }
  if (!parts.empty() && lstat(exact.c_str(), &st) == 0) {
    facts->kind = detail::PathFacts::kExists;
    facts->st = st;
    *native = std::move(exact);
    return kOk;
  }
  if (parts.empty()) {
    if (checkRoot && (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kPathNotFound;
    *native = std::move(exact);
    return kOk;
  }

  // A folder found below the root shows the root to be one: the root is
  // stat()ed only when nothing below it is found.
  size_t start = 0;
  std::string current = root;
  bool known = false;
  struct stat probe;
  for (size_t k = parts.size() - 1; k >= 1 && start == 0; --k) {
    std::string folder = Prefix(root, parts, k);
    if (detail::HasIndex(folder) && stat(folder.c_str(), &probe) == 0 && S_ISDIR(probe.st_mode)) {
      start = k;
      current = std::move(folder);
      st = probe;
      known = true;
    }
  }
  for (size_t k = parts.size() - 1; k >= 1 && start == 0; --k) {
    std::string folder = Prefix(root, parts, k);
    if (lstat(folder.c_str(), &probe) != 0) continue;
    start = k;
    current = std::move(folder);
    st = probe;
    known = S_ISDIR(probe.st_mode);  // a link is stat()ed before it is looked into
  }
  if (start == 0 && checkRoot) {
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
    known = true;
  }

  size_t i = start;
  for (; i < parts.size(); ++i) {
    if (!known && (stat(current.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) break;
    known = false;
    std::string found;
    detail::NameMatch match = detail::LookUpName(current, st, parts[i], &found);
    if (match == detail::NameMatch::kExact) {
      current = Join(current, {parts[i]});
    } else if (match == detail::NameMatch::kOtherCase) {
      current = Join(current, {found});
    } else {
      if (match == detail::NameMatch::kNone) {
        facts->kind = detail::PathFacts::kMissing;
        facts->missing = i + 1 == parts.size() ? kFileNotFound : kPathNotFound;
      }
      break;
    }
  }
  current = Join(current, parts, i);
  if (current.size() >= PATH_MAX) return kFilenameTooLong;
  *native = std::move(current);
  return kOk;
}

struct DriveMatch {
  char letter = 0;
  std::string root;  // the folder form that matched (as the drive folder or its real path)
  std::string rest;  // what follows it, starting with '/' or empty
};

bool IsUnder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || folder == "/";
}

// The drives of one prefix: each folder's own path and its real path (the
// folder may be a symlink). Read anew when the prefix's "drives" folder
// changes, under the same rule as a directory index.
struct DriveTable {
  std::string prefix;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified = {};
  struct timespec changed = {};
  std::vector<std::pair<char, std::array<std::string, 2>>> drives;
};

bool SameTimes(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::mutex driveTableLock;
std::shared_ptr<const DriveTable> driveTable;  // guarded by driveTableLock

std::shared_ptr<const DriveTable> Drives() {
  std::string prefix = PrefixDir();
  struct stat st;
  bool stated = stat((prefix + "/drives").c_str(), &st) == 0;
  if (stated) {
    std::lock_guard<std::mutex> hold(driveTableLock);
    const DriveTable* t = driveTable.get();
    if (t && t->prefix == prefix && t->device == st.st_dev && t->inode == st.st_ino &&
        SameTimes(t->modified, st.st_mtim) && SameTimes(t->changed, st.st_ctim)) {
      return driveTable;
    }
  }
  auto table = std::make_shared<DriveTable>();
  table->prefix = prefix;
  for (char letter : DriveLetters()) {
    std::string folder = NormalNative(DriveFolder(letter).c_str());
    char real[PATH_MAX];
    std::string resolved = realpath(folder.c_str(), real) ? real : "";
    table->drives.push_back({letter, {folder, resolved}});
  }
  if (stated && detail::OldEnoughToKeep(st)) {
    table->device = st.st_dev;
    table->inode = st.st_ino;
    table->modified = st.st_mtim;
    table->changed = st.st_ctim;
    std::lock_guard<std::mutex> hold(driveTableLock);
    driveTable = table;
  }
  return table;
}

// The drive whose folder holds the normalised native path `path`, by the
// folder's own path or its real path; the longest match wins, as one drive
// may lie inside another.
bool FindDrive(const std::string& path, DriveMatch* match) {
  bool any = false;
  std::shared_ptr<const DriveTable> table = Drives();
  for (const auto& [letter, forms] : table->drives) {
    for (const std::string& form : forms) {
      if (!IsUnder(path, form)) continue;
      if (any && form.size() <= match->root.size()) continue;
      match->letter = letter;
      match->root = form;
      match->rest = path.substr(form.size());
      any = true;
    }
  }
  return any;
}

uint32_t CopyFixed(const char* text, char* out, uint32_t size) {
  uint32_t n = static_cast<uint32_t>(strlen(text));
  if (!out || size <= n) return n + 1;
  memcpy(out, text, n + 1);
  return n;
}

bool DriveForm(const char* path) {
  return isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// "X:" and the components as one drive path; false when a component cannot
// be a Windows name (a native name may hold a backslash).
bool DriveText(char letter, const std::vector<std::string>& parts, bool finalSeparator,
               std::string* out) {
  std::string text(1, letter);
  text += ':';
  for (const std::string& part : parts) {
    if (part.find('\\') != std::string::npos) return false;
    text += '\\';
    text += part;
  }
  if (parts.empty() || finalSeparator) text += '\\';
  *out = std::move(text);
  return true;
}

Status Normalize(const char* path, std::string* out) {
  if (!path || !*path) return kPathNotFound;
  size_t length = strlen(path);
  bool finalSeparator = IsSeparator(path[length - 1], DriveForm(path));
  if (DriveForm(path)) {
    if (path[2] != '\0' && !IsSeparator(path[2], true)) return kPathNotFound;  // "C:x" is relative
    DriveText(path[0], Components(path + 2, true), finalSeparator, out);
    return kOk;
  }
  std::string native;
  if (path[0] == '/') {
    native = NormalNative(path);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return kPathNotFound;
    native = NormalNative((std::string(cwd) + "/" + path).c_str());
  }
  DriveMatch match;
  if (!FindDrive(native, &match)) {
    *out = std::move(native);
    return kOk;
  }
  if (!DriveText(match.letter, Components(match.rest.c_str(), false), finalSeparator, out)) {
    return kInvalidName;
  }
  return kOk;
}

// A path that ends with a separator names a directory. Components drop the
// separator, so what they resolve to is asked here: anything else there
// (a file, a link to one) is refused as the file system refuses it
// (ENOTDIR), and a file is never taken for the directory its path claims.
Status RequireDirectory(const std::string& native, detail::PathFacts* facts) {
  using detail::PathFacts;
  if (facts->kind == PathFacts::kMissing) return kOk;
  struct stat st;
  if (facts->kind == PathFacts::kExists && !S_ISLNK(facts->st.st_mode)) {
    st = facts->st;
  } else if (stat(native.c_str(), &st) != 0) {
    return kOk;  // missing (or unreachable): what opens it next says so
  }
  if (!S_ISDIR(st.st_mode)) return kDirectoryName;
  facts->kind = PathFacts::kExists;
  facts->st = st;
  return kOk;
}

}  // namespace

bool IsDrivePath(const char* path) { return path && DriveForm(path); }

bool KnownPresence(const char* path, bool* exists) {
  if (!path || !DriveForm(path) || path[2] == '\0' || !IsSeparator(path[2], true)) return false;
  size_t length = strnlen(path, kMaxPath);
  if (length >= kMaxPath || IsSeparator(path[length - 1], true)) return false;
  std::vector<std::string> parts = Components(path + 2, true);
  std::string root = DriveFolder(path[0]);
  std::string exact = Join(root, parts);
  if (parts.empty() || root.empty() || exact.size() >= PATH_MAX) return false;
  // The deepest folder with an index decides, and only while its notices
  // are all read.
  size_t k, end;
  detail::DirStamp stamp;
  bool current = false;
  detail::CachedName guess = DeepestIndexed(root, parts, exact, &k, &end, &stamp, &current);
  if (guess != detail::CachedName::kNoIndex) {
    if (!current) return false;
    if (guess == detail::CachedName::kAbsent || k + 1 == parts.size()) {
      *exists = guess == detail::CachedName::kPresent;
      return true;
    }
    // A folder on the way is there: the last one has no index.
  }
  // The last folder not indexed yet (its names were never looked up, as in
  // a folder of File ACLs asked by their exact names): read and watched
  // once, so that the next ask needs no system call. Not where the folder
  // above could not be kept either (a network file system).
  if (parts.size() < 2) return false;
  std::string folder = exact.substr(0, exact.find_last_of('/'));
  if (!detail::WorthIndexing(folder) || !detail::WorthIndexing(folder.substr(0, folder.find_last_of('/'))))
    return false;
  struct stat st;
  std::string found;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  detail::NameMatch match = detail::LookUpName(folder, st, parts.back(), &found);
  if (match == detail::NameMatch::kUnreadable) return false;
  *exists = match != detail::NameMatch::kNone;
  return true;
}

Status NormalizePath(const char* path, char* out, uint32_t size) {
  if (out && size > 0) out[0] = '\0';
  std::string normal;
  Status status = Normalize(path, &normal);
  if (status != kOk) return status;
  if (!out || normal.size() >= size || normal.size() >= kMaxPath) return kFilenameTooLong;
  memcpy(out, normal.c_str(), normal.size() + 1);
  return kOk;
}

namespace detail {

Status ResolvePathFacts(const char* path, std::string* native, PathFacts* facts) {
  *facts = PathFacts{};
  if (!path || !*path) return kPathNotFound;
  size_t length = strnlen(path, kMaxPath);
  if (length >= kMaxPath) return kFilenameTooLong;
  Status s;
  bool finalSeparator;
  if (DriveForm(path)) {
    if (path[2] != '\0' && !IsSeparator(path[2], true)) return kPathNotFound;  // "C:x" is relative
    finalSeparator = length > 3 && IsSeparator(path[length - 1], true);
    s = ResolveBelow(DriveFolder(path[0]), Components(path + 2, true), true, native, facts);
  } else {
    if (path[0] != '/') return kPathNotFound;
    DriveMatch match;
    if (!FindDrive(NormalNative(path), &match)) {
      *native = path;  // outside every drive: the file system judges the separator itself
      return kOk;
    }
    finalSeparator = length > 1 && path[length - 1] == '/';
    s = ResolveBelow(match.root, Components(match.rest.c_str(), false), false, native, facts);
  }
  if (s == kOk && finalSeparator) s = RequireDirectory(*native, facts);
  return s;
}

}  // namespace detail

Status ResolvePath(const char* path, std::string* native) {
  detail::PathFacts facts;
  return detail::ResolvePathFacts(path, native, &facts);
}

uint32_t DisplayPath(const char* native, char* out, uint32_t size) {
  std::string shown = native ? native : "";
  DriveMatch match;
  if (native && native[0] == '/' && FindDrive(NormalNative(native), &match)) {
    std::string drive;
    if (DriveText(match.letter, Components(match.rest.c_str(), false), false, &drive)) {
      shown = std::move(drive);
    }
  }
  if (out && size > 0) {
    size_t n = std::min<size_t>(shown.size(), size - 1);
    memcpy(out, shown.data(), n);
    out[n] = '\0';
  }
  return static_cast<uint32_t>(shown.size());
}

std::vector<char> DriveLetters() {
  std::vector<char> letters;
  std::string drives = PrefixDir() + "/drives";
  DIR* dir = opendir(drives.c_str());
  if (!dir) return letters;
  while (struct dirent* entry = readdir(dir)) {
    char c = entry->d_name[0];
    if (c < 'a' || c > 'z' || entry->d_name[1] != '\0') continue;
    struct stat st;
    if (stat((drives + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      letters.push_back(static_cast<char>(toupper(c)));
    }
  }
  closedir(dir);
  std::sort(letters.begin(), letters.end());
  return letters;
}

uint32_t GetWindowsDirectory(char* out, uint32_t size) { return CopyFixed(kWindowsDirectory, out, size); }

uint32_t GetSystemDirectory(char* out, uint32_t size) { return CopyFixed(kSystemDirectory, out, size); }

uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t size) {
  if (!name || !*name) {
    SetLastError(kEnvVarNotFound);
    return 0;
  }
  const char* value = getenv(name);
  // Names compare without regard to case, as the original's environment does.
  size_t len = strlen(name);
  for (char** e = environ; !value && e && *e; ++e) {
    if (strncasecmp(*e, name, len) == 0 && (*e)[len] == '=') value = *e + len + 1;
  }
  if (!value && strcasecmp(name, "SystemRoot") == 0) value = kWindowsDirectory;
  if (!value) {
    SetLastError(kEnvVarNotFound);
    return 0;
  }
  return CopyFixed(value, out, size);
}

}  // namespace platform
