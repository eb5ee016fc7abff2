#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/folder_names.h"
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
  std::string out = root;
  for (size_t i = from; i < parts.size(); ++i) {
    if (out.empty() || out.back() != '/') out += '/';
    out += parts[i];
  }
  return out.empty() ? "/" : out;
}

// The lexical normal form of an absolute native path.
std::string NormalNative(const char* native) { return Join("", Components(native, false)); }

// Resolves `parts` below the existing folder `root`, component by component.
Status ResolveBelow(const std::string& root, const std::vector<std::string>& parts,
                    std::string* native) {
  // Spelled exactly as it exists (the usual case): every component is then
  // its own exact match, found with one look-up instead of one per component.
  std::string whole = Join(root, parts);
  struct stat found;
  if (!parts.empty() && lstat(whole.c_str(), &found) == 0) {
    if (whole.size() >= PATH_MAX) return kFilenameTooLong;
    *native = std::move(whole);
    return kOk;
  }
  std::string current = root;
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    std::string exact = Join(current, {parts[i]});
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) {
      current = std::move(exact);
      continue;
    }
    std::string found;
    if (!FolderNameWithoutCase(current, parts[i], &found)) break;
    current = Join(current, {found});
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

// The drive whose folder holds the normalised native path `path`, by the
// folder's own path or its real path (the folder may be a symlink); the
// longest match wins, as one drive may lie inside another.
bool FindDrive(const std::string& path, DriveMatch* match) {
  bool any = false;
  for (char letter : DriveLetters()) {
    std::string folder = NormalNative(DriveFolder(letter).c_str());
    std::string forms[2] = {folder, ""};
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real)) forms[1] = real;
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

}  // namespace

bool IsDrivePath(const char* path) { return path && DriveForm(path); }

Status NormalizePath(const char* path, char* out, uint32_t size) {
  if (out && size > 0) out[0] = '\0';
  std::string normal;
  Status status = Normalize(path, &normal);
  if (status != kOk) return status;
  if (!out || normal.size() >= size || normal.size() >= kMaxPath) return kFilenameTooLong;
  memcpy(out, normal.c_str(), normal.size() + 1);
  return kOk;
}

Status ResolvePath(const char* path, std::string* native) {
  if (!path || !*path) return kPathNotFound;
  if (strnlen(path, kMaxPath) >= kMaxPath) return kFilenameTooLong;
  if (DriveForm(path)) {
    if (path[2] != '\0' && !IsSeparator(path[2], true)) return kPathNotFound;  // "C:x" is relative
    std::string root = DriveFolder(path[0]);
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
    return ResolveBelow(root, Components(path + 2, true), native);
  }
  if (path[0] != '/') return kPathNotFound;
  DriveMatch match;
  if (FindDrive(NormalNative(path), &match)) {
    return ResolveBelow(match.root, Components(match.rest.c_str(), false), native);
  }
  *native = path;
  return kOk;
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
