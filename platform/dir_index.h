// Internal to platform/: the names of directories, indexed by their
// upper-cased form, so that a component that does not match exactly is
// resolved without reading the directory again. An index is kept only while
// the directory keeps its device, inode and change times, and only when the
// directory was older than the timestamps' grain at the moment it was read:
// a name created in the same tick as the reading would otherwise leave the
// times as they were and the index would hide it (a File ACL created just
// after a look-up must be seen by the next one). Nothing is kept for folders
// on network file systems (cifs, smb3, smbfs, nfs in the mount table), whose
// times are the server's.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace platform::detail {

struct DirIndex {
  std::unordered_set<std::string> names;
  // Upper-cased name -> the first in byte order of the names it stands for.
  std::unordered_map<std::string, std::string> folded;
};

enum class NameMatch { kExact, kOtherCase, kNone, kUnreadable };

// Looks `name` up in the directory `dir`, whose stat() is `st` (taken just
// now, before this call). kOtherCase puts the name found in *found.
NameMatch LookUpName(const std::string& dir, const struct stat& st, const std::string& name,
                     std::string* found);

// Whether the cache holds an index for the directory `dir` (no system call).
bool HasIndex(const std::string& dir);

// What the cache says of `name` in `dir` without asking whether the index
// still holds (no system call): a guess, which LookUpName confirms.
enum class CachedName { kNoIndex, kAbsent, kPresent };
CachedName PeekName(const std::string& dir, const std::string& name);

// The mount table shows `native` (links resolved) on a network file system.
bool OnNetworkFileSystem(const std::string& native);

// A folder read when its times were `st` may be trusted until they change:
// it was older than the timestamps' grain at the moment.
bool OldEnoughToKeep(const struct stat& st);

// What a resolution learnt of its result on the way, so that a caller that
// wants to know whether it exists need not ask again.
struct PathFacts {
  enum Kind { kUnknown, kExists, kMissing } kind = kUnknown;
  struct stat st {};  // kExists: the lstat() of the result
  uint32_t missing = 0;  // kMissing: 2 (the last component) or 3 (one above)
};

// ResolvePath, with what it learnt.
uint32_t ResolvePathFacts(const char* path, std::string* native, PathFacts* facts);

}  // namespace platform::detail
