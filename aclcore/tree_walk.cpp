#include "aclcore/tree_walk.h"

#include <cstring>

#include "aclcore/placement.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/files.h"

namespace {

struct Walk {
  const WalkOptions& options;
  const WalkVisitor& visit;
  WalkCounts& counts;
};

bool Stopped(const Walk& walk) { return WalkStopRequested(walk.options.stop); }

// Visits the directory at `path` (opened as `directory`, or null when it
// could not be) and what lies below it.
platform::Status WalkDirectory(Walk& walk, const char* path, const char* name,
                               uint32_t attributes, platform::ScanDirectory* directory) {
  std::vector<platform::ScanEntry> listing;
  bool listed = false;
  if (directory) {
    if (Stopped(walk)) return kWalkStopped;
    if (!platform::ReadScanDirectory(directory, walk.options.files, &listing))
      return platform::LastError();
    listed = true;
  }
  if (Stopped(walk)) return kWalkStopped;
  ++walk.counts.directories;
  WalkItem item;
  item.path = path;
  item.name = name;
  item.isDirectory = true;
  item.attributes = attributes;
  item.listed = listed;
  item.listing = &listing;
  item.directory = directory;
  if (platform::Status s = walk.visit(item)) return s;

  for (const platform::ScanEntry& entry : listing) {
    if (entry.directory ? !walk.options.subdirectories : !walk.options.files) continue;
    if ((entry.attributes & platform::kAttrHidden) || IsWalkSkippedName(entry.name.c_str()))
      continue;
    char child[kAclPathSize];
    if (!JoinWalkPath(child, path, entry.name.c_str())) {
      ++walk.counts.tooLong;
      continue;
    }
    if (Stopped(walk)) return kWalkStopped;
    if (!entry.directory) {
      ++walk.counts.files;
      WalkItem file;
      file.path = child;
      file.name = entry.name.c_str();
      file.attributes = entry.attributes;
      if (platform::Status s = walk.visit(file)) return s;
      continue;
    }
    platform::ScanDirectory* sub = platform::OpenScanSubdirectory(directory, entry.name.c_str());
    if (!sub && platform::LastError() == platform::kNameLoop) continue;
    platform::Status s = WalkDirectory(walk, child, entry.name.c_str(), entry.attributes, sub);
    platform::CloseScanDirectory(sub);
    if (s) return s;
  }
  return 0;
}

}  // namespace

bool IsWalkSkippedName(const char* name) {
  return strstr(name, kAclStem) != nullptr || EqualNoCase(name, kNoBrowseMark);
}

bool JoinWalkPath(char* out, const char* path, const char* name) {
  char joined[kAclPathSize];
  if (!CopyBounded(joined, path, sizeof joined)) return false;
  if (!AppendPathComponent(joined, name, sizeof joined - 1)) return false;
  memcpy(out, joined, strlen(joined) + 1);
  return true;
}

platform::Status WalkTree(const char* start, const WalkOptions& options,
                          const WalkVisitor& visit, WalkCounts* counts) {
  WalkCounts local;
  Walk walk{options, visit, counts ? *counts : local};
  char path[kAclPathSize];
  if (!CopyBounded(path, start, sizeof path)) {
    ++walk.counts.tooLong;
    return platform::kFilenameTooLong;
  }
  if (Stopped(walk)) return kWalkStopped;
  uint32_t attributes = platform::GetFileAttributes(path);
  if (attributes == platform::kInvalidAttributes) return platform::LastError();
  if (Stopped(walk)) return kWalkStopped;
  platform::ScanDirectory* directory = platform::OpenScanDirectory(path);
  platform::Status s = WalkDirectory(walk, path, path, attributes, directory);
  platform::CloseScanDirectory(directory);
  return s;
}
