// What the terminal File Manager shows: directory listings through the
// system's own directory calls (so that hidden ACL files stay hidden as the
// system expects), the directory tree, and the lines of both lists.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/status.h"

namespace winfile {

struct Entry {
  std::string name;  // as stored
  uint32_t attributes = 0;
  uint64_t size = 0;
  int64_t writeTime = 0;  // seconds since 1970, UTC
  bool parent = false;    // the ".." line that leads up; never marked
  bool directory() const;
  bool hidden() const;  // hidden or system: shown only when asked for
};

// The entries of a directory (drive form), subdirectories first, each part
// in case-insensitive name order; hidden and system entries only when
// `showHidden`. Returns 0, or the Win32 code of the failed listing (an empty
// directory is no failure).
platform::Status ListDirectory(const std::string& directory, bool showHidden, std::vector<Entry>* entries);

// "C:\" + "www" -> "C:\www"; "C:\www" + "a.htm" -> "C:\www\a.htm".
std::string JoinPath(const std::string& directory, const std::string& name);
// "C:\www\docs" -> "C:\www"; "C:\www" -> "C:\"; a root stays itself.
std::string ParentPath(const std::string& path);
// "C:\www" -> "C:\".
std::string RootOf(const std::string& path);
// Paths compare without regard to case.
bool SamePath(const std::string& a, const std::string& b);
// Whether `path` is `ancestor` or lies below it.
bool IsWithin(const std::string& path, const std::string& ancestor);

// The ".." entry of a directory that is not a root.
Entry ParentEntry();

// A file list line of `width` columns: the mark column ("*" when marked, so
// that marks show without colour), the name, the size ("<DIR>" for a
// directory, "<UP>" for ".."), the date and time of the last change (local
// time) and the attribute letters (r read-only, h hidden, s system, a
// archive). A name too long for its column ends in "~".
std::string FileLine(const Entry& entry, int width, bool marked = false);

// The directory tree of a drive as File Manager draws it: the root, and
// below every expanded directory its subdirectories. The directories on the
// way to `current` are always expanded.
struct TreeNode {
  std::string path;
  std::string name;  // "C:\" for the root
  int depth = 0;
  bool expanded = false;
  bool hasChildren = false;
};
// `expanded` holds upper-cased paths.
std::vector<TreeNode> BuildTree(const std::string& root, const std::string& current,
                                const std::set<std::string>& expanded, bool showHidden);
std::string TreeLine(const TreeNode& node);
std::string ExpandKey(const std::string& path);

}  // namespace winfile
