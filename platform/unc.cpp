// Universal names from the mount table.
#include "platform/unc.h"

#include <limits.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_index.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

namespace {

std::mutex g_mountsMutex;
std::optional<std::string> g_mountsOverride;

struct Mount {
  std::string source;
  std::string point;
  std::string type;
};

// Undoes the octal escapes the kernel writes for blanks, tabs, line ends and
// backslashes in names.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
        field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<Mount> ParseMounts(const char* text) {
  std::vector<Mount> mounts;
  const char* line = text;
  while (*line) {
    const char* end = strchr(line, '\n');
    std::string row = end ? std::string(line, end) : std::string(line);
    line = end ? end + 1 : line + strlen(line);
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 3) {
      while (at < row.size() && (row[at] == ' ' || row[at] == '\t')) ++at;
      if (at >= row.size()) break;
      size_t start = at;
      while (at < row.size() && row[at] != ' ' && row[at] != '\t') ++at;
      fields.push_back(row.substr(start, at - start));
    }
    if (fields.size() < 3) continue;
    mounts.push_back({Unescape(fields[0]), Unescape(fields[1]), fields[2]});
  }
  return mounts;
}

bool IsNetworkType(const std::string& type) {
  return type == "cifs" || type == "smb3" || type == "smbfs";
}

// Network file systems of any kind: their times are the server's.
bool IsRemoteType(const std::string& type) {
  return IsNetworkType(type) || type == "nfs" || type == "nfs4";
}

// Whether `point` is `path` or a folder above it; the rest of the path below
// it (with its leading slash) goes to *rest.
bool Contains(const std::string& point, const std::string& path, std::string* rest) {
  if (point == "/") {
    *rest = path == "/" ? "" : path;
    return true;
  }
  std::string p = point;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (path.compare(0, p.size(), p) != 0) return false;
  if (path.size() != p.size() && path[p.size()] != '/') return false;
  *rest = path.substr(p.size());
  return true;
}

// The path with every existing part's links resolved; the missing tail is
// kept as given.
std::string Canonical(const std::string& native) {
  std::string head = native;
  std::string tail;
  for (;;) {
    char resolved[PATH_MAX];
    if (realpath(head.c_str(), resolved)) {
      std::string result = resolved;
      if (result == "/") return tail.empty() ? result : tail;
      return result + tail;
    }
    size_t slash = head.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return native;  // none of it exists
    tail = head.substr(slash) + tail;
    head.resize(slash);
  }
}

Status Finish(const std::string& name, char* out, uint32_t size) {
  if (name.size() + 1 > size) {
    if (size > 0) out[0] = '\0';
    return kMoreData;
  }
  memcpy(out, name.c_str(), name.size() + 1);
  return kOk;
}

// The mount table as the process sees it (or as a test set it).
bool ReadMounts(std::string* mounts) {
  {
    std::lock_guard<std::mutex> lock(g_mountsMutex);
    if (g_mountsOverride) {
      *mounts = *g_mountsOverride;
      return true;
    }
  }
  return ReadWholeFile("/proc/self/mounts", mounts);
}

// The mount with the longest mount point above `path`, the latest of equal
// ones; null when none is.
const Mount* MountOf(const std::vector<Mount>& table, const std::string& path, std::string* rest) {
  const Mount* best = nullptr;
  size_t bestLength = 0;
  for (const Mount& mount : table) {
    std::string below;
    if (!Contains(mount.point, path, &below)) continue;
    size_t length = path.size() - below.size();
    if (best == nullptr || length >= bestLength) {
      best = &mount;
      *rest = below;
      bestLength = length;
    }
  }
  return best;
}

}  // namespace

Status UniversalNameFromMounts(const char* native, const char* mounts, char* out, uint32_t size) {
  if (!native || !mounts || !out) return kInvalidParameter;
  if (size > 0) out[0] = '\0';
  std::string path = native;
  std::vector<Mount> table = ParseMounts(mounts);
  std::string bestRest;
  const Mount* best = MountOf(table, path, &bestRest);
  if (best == nullptr || !IsNetworkType(best->type)) return kNotConnected;
  // "//srv/web" or "\\srv\web", perhaps with a folder of the share below it.
  std::string name = best->source;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  if (name.size() < 3 || name[0] != '\\' || name[1] != '\\') return kNotConnected;
  while (name.size() > 2 && name.back() == '\\') name.pop_back();
  for (char c : bestRest) name += c == '/' ? '\\' : c;
  return Finish(name, out, size);
}

namespace detail {

bool OnNetworkFileSystem(const std::string& native) {
  std::string mounts;
  if (!ReadMounts(&mounts)) return false;
  std::vector<Mount> table = ParseMounts(mounts.c_str());
  std::string rest;
  const Mount* mount = MountOf(table, Canonical(native), &rest);
  return mount && IsRemoteType(mount->type);
}

}  // namespace detail

Status GetUniversalName(const char* path, char* out, uint32_t size) {
  if (!path || !out) return kInvalidParameter;
  if (size > 0) out[0] = '\0';
  std::string native;
  Status s = ResolvePath(path, &native);
  if (s != kOk) return s;
  std::string canonical = Canonical(native);

  std::string mounts;
  if (!ReadMounts(&mounts)) return kNotConnected;
  return UniversalNameFromMounts(canonical.c_str(), mounts.c_str(), out, size);
}

namespace unc_testing {
void SetMountTable(const char* mounts) {
  std::lock_guard<std::mutex> lock(g_mountsMutex);
  if (mounts) {
    g_mountsOverride = mounts;
  } else {
    g_mountsOverride.reset();
  }
}
}  // namespace unc_testing

}  // namespace platform
