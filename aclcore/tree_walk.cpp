// The tree walk: listings by open directory, skip rules as data, each directory once.
#include "aclcore/tree_walk.h"

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "aclcore/placement.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/files.h"

const WalkSkip kPropagationSkips[5] = {
    {WalkSkipTest::NameIs, ".", 0},
    {WalkSkipTest::NameIs, "..", 0},
    {WalkSkipTest::NameIs, kNoBrowseMark, 0},
    {WalkSkipTest::NameContains, kAclStem, 0},
    {WalkSkipTest::Attribute, nullptr, platform::kAttrHidden},
};

const WalkSkip kFindSkips[2] = {
    {WalkSkipTest::Attribute, nullptr, platform::kAttrHidden},
    {WalkSkipTest::AclArtifact, nullptr, 0},
};

bool PassedOverInWalk(std::span<const WalkSkip> skips, const char* name, uint32_t attributes) {
  for (const WalkSkip& skip : skips) {
    switch (skip.test) {
      case WalkSkipTest::NameIs:
        if (EqualNoCase(name, skip.text)) return true;
        break;
      case WalkSkipTest::NameContains:
        if (ContainsNoCase(name, skip.text)) return true;
        break;
      case WalkSkipTest::AclArtifact:
        if (IsAclArtifactPath(name)) return true;
        break;
      case WalkSkipTest::Attribute:
        if (attributes != platform::kInvalidAttributes && (attributes & skip.attributes)) return true;
        break;
    }
  }
  return false;
}

namespace {

// A link to a directory met on the way, walked after the tree.
struct LaterLink {
  std::string path;
  std::string name;
  uint32_t attributes;
};

struct Walk {
  const WalkOptions& options;
  const WalkVisitor& visit;
  WalkCounts& counts;
  std::set<std::pair<uint64_t, uint64_t>> visited;  // device and inode
  std::deque<LaterLink> links;
};

bool Stopped(const Walk& walk) { return WalkStopRequested(walk.options.stop); }

// False when the open directory was visited already (it is then passed over).
bool FirstVisit(Walk& walk, platform::ScanDirectory* directory) {
  if (!directory) return true;
  uint64_t device, inode;
  platform::ScanDirectoryIdentity(directory, &device, &inode);
  if (walk.visited.insert({device, inode}).second) return true;
  ++walk.counts.loops;
  return false;
}

// Visits the directory at `path` (opened as `directory`, or null with
// `openError` when it could not be) and what lies below it.
platform::Status WalkDirectory(Walk& walk, const char* path, const char* name, uint32_t attributes,
                               platform::ScanDirectory* directory, platform::Status openError) {
  std::vector<platform::ScanEntry> listing;
  WalkItem item;
  item.path = path;
  item.name = name;
  item.isDirectory = true;
  item.attributes = attributes;
  item.listError = openError;
  if (directory) {
    if (Stopped(walk)) return kWalkStopped;
    if (platform::ReadScanDirectory(directory, walk.options.files, &listing, &item.temporaries)) {
      item.listed = true;
    } else {
      item.listError = platform::LastError();
      listing.clear();
    }
  }
  if (Stopped(walk)) return kWalkStopped;
  ++walk.counts.directories;
  item.listing = &listing;
  item.directory = directory;
  platform::Status visited = walk.visit(item);
  if (visited == kWalkNoDescent) return 0;
  if (visited) return visited;

  for (const platform::ScanEntry& entry : listing) {
    if (entry.directory ? !walk.options.subdirectories : !walk.options.files) continue;
    if (PassedOverInWalk(walk.options.skips, entry.name.c_str(), entry.attributes)) continue;
    char child[kAclPathSize];
    if (!JoinWalkPath(child, path, entry.name.c_str())) {
      ++walk.counts.tooLong;
      if (walk.options.tooLong) {
        if (platform::Status s = walk.options.tooLong(path, entry.name.c_str())) return s;
      }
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
    if (entry.link) {
      if (walk.options.followLinks) walk.links.push_back({child, entry.name, entry.attributes});
      continue;
    }
    platform::ScanDirectory* sub = platform::OpenScanSubdirectory(directory, entry.name.c_str());
    platform::Status subError = sub ? 0 : platform::LastError();
    if (subError == platform::kNameLoop) {
      ++walk.counts.loops;
      continue;
    }
    platform::Status s = 0;
    if (FirstVisit(walk, sub)) s = WalkDirectory(walk, child, entry.name.c_str(), entry.attributes, sub, subError);
    platform::CloseScanDirectory(sub);
    if (s) return s;
  }
  return 0;
}

}  // namespace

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
  Walk walk{options, visit, counts ? *counts : local, {}, {}};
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
  platform::Status openError = directory ? 0 : platform::LastError();
  FirstVisit(walk, directory);
  platform::Status s = WalkDirectory(walk, path, path, attributes, directory, openError);
  platform::CloseScanDirectory(directory);
  // Then what only links lead to, each directory by the first link to it.
  while (s == 0 && !walk.links.empty()) {
    LaterLink link = std::move(walk.links.front());
    walk.links.pop_front();
    if (Stopped(walk)) return kWalkStopped;
    platform::ScanDirectory* linked = platform::OpenScanDirectory(link.path.c_str());
    platform::Status error = linked ? 0 : platform::LastError();
    if (FirstVisit(walk, linked))
      s = WalkDirectory(walk, link.path.c_str(), link.name.c_str(), link.attributes, linked, error);
    platform::CloseScanDirectory(linked);
  }
  return s;
}
