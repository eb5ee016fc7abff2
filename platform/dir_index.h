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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::detail {

// Lets the maps below be searched with a view, without building a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// A folder's names in one block, in order of their upper-cased form and
// then of their bytes: a name costs its length and four bytes, so that a
// folder of 100,000 names is kept in a few megabytes.
class DirIndex {
 public:
  void Add(const char* name);
  void Seal();  // after the last Add: sorts, and gives back spare room
  bool Has(std::string_view name) const;
  // The first in byte order of the names whose upper-cased form is `upper`,
  // or null.
  const char* Folded(std::string_view upper) const;
  size_t size() const { return order_.size(); }
  void ForEach(const std::function<void(const char*)>& each) const;

 private:
  size_t LowerBound(std::string_view upper, std::string_view name) const;
  std::string names_;              // each followed by a NUL
  std::vector<uint32_t> order_;    // where each name begins, in order
};

enum class NameMatch { kExact, kOtherCase, kNone, kUnreadable };

// Looks `name` up in the directory `dir`, whose stat() is `st` (taken just
// now, before this call). kOtherCase puts the name found in *found.
NameMatch LookUpName(const std::string& dir, const struct stat& st, std::string_view name,
                     std::string* found);

// Whether the cache holds an index for the directory `dir` (no system call).
bool HasIndex(std::string_view dir);

// The times an index was read under; it holds while the folder keeps them.
struct DirStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modified = 0;
  int64_t changed = 0;
};
bool StillHolds(const DirStamp& stamp, const struct stat& st);

// What the cache says of `name` in `dir` without asking whether the index
// still holds (no system call): a guess. kAbsent gives the index's stamp:
// when a stat() of `dir` taken after this call matches it (StillHolds), the
// name is missing, as LookUpName would say, and the index counts as used.
// *current is set when the folder is watched (WatchFolderChanges) and no
// notice has come since its index was read: the name is then missing, or
// there (kPresent), without the stat().
enum class CachedName { kNoIndex, kAbsent, kPresent };
CachedName PeekName(std::string_view dir, std::string_view name, DirStamp* stamp, bool* current);

// Whether reading `dir` for an index is worth it only to tell whether a
// name is there (no system call): folders are watched, another index fits
// without pushing one out, and `dir` was not lately read to no avail (an
// index that could not be kept).
bool WorthIndexing(std::string_view dir);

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
