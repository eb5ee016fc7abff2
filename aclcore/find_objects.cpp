// Find's visitor of the tree walk: directory lines, File ACL lines, marks and ACL files.
#include "aclcore/find_objects.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "aclcore/placement.h"
#include "aclcore/tree_walk.h"
#include "include/acl_kind.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/dir_scan.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr AclKind kDirectoryKinds[] = {kAclGlobal, kAclVirtualPath, kAclBrowse};

bool Missing(platform::Status s) {
  return s == platform::kFileNotFound || s == platform::kPathNotFound;
}

bool KindWanted(const FindOptions& options, AclKind kind) {
  switch (kind) {
    case kAclGlobal: return options.global;
    case kAclVirtualPath: return options.virtualPath;
    case kAclBrowse: return options.browse;
    default: return options.file;
  }
}

const platform::ScanEntry* Listed(const std::vector<platform::ScanEntry>& listing,
                                  const char* name) {
  for (const platform::ScanEntry& entry : listing) {
    if (EqualNoCase(entry.name.c_str(), name)) return &entry;
  }
  return nullptr;
}

// Drops the last character when it is `c`.
void DropLast(char* text, char c) {
  size_t n = strlen(text);
  if (n > 0 && text[n - 1] == c) text[n - 1] = '\0';
}

struct Search {
  const FindOptions& options;
  const std::atomic<bool>* stop;
  const FindReport& report;
  FindCounts& counts;
  bool Stopped() const { return WalkStopRequested(stop); }
  void Found(const char* line, const char* object) {
    ++counts.objects;
    if (report.found) report.found(line, object);
  }
  void Unreadable(const char* directory, platform::Status why) {
    ++counts.unreadable;
    if (report.unreadable) report.unreadable(directory, why);
  }
};

// Which directory kinds `directory` carries: from its listing when it had
// one, else by asking for each file (a directory that may be searched but
// not read).
platform::Status KindsPresent(Search& search, const WalkItem& item, bool present[3]) {
  for (int i = 0; i < 3; ++i) {
    present[i] = false;
    if (!KindWanted(search.options, kDirectoryKinds[i])) continue;
    const char* name = AclFileName(kDirectoryKinds[i]);
    if (item.listed) {
      present[i] = Listed(*item.listing, name) != nullptr;
      continue;
    }
    char aclPath[kAclPathSize];
    if (!JoinWalkPath(aclPath, item.path, name)) {
      ++search.counts.tooLong;
      continue;
    }
    if (search.Stopped()) return kWalkStopped;
    if (platform::GetFileAttributes(aclPath) != platform::kInvalidAttributes) {
      present[i] = true;
    } else if (!Missing(platform::LastError())) {
      return platform::LastError();
    }
  }
  return 0;
}

// The lines of the File ACLs in the directory's ACL directory.
platform::Status FileLines(Search& search, const WalkItem& item, const char* shown) {
  platform::ScanDirectory* aclDirectory = nullptr;
  if (search.Stopped()) return kWalkStopped;
  if (item.listed) {
    const platform::ScanEntry* entry = Listed(*item.listing, AclFileName(kAclFile));
    if (!entry || !entry->directory) return 0;
    aclDirectory = platform::OpenScanSubdirectory(item.directory, entry->name.c_str());
  } else {
    char path[kAclPathSize];
    if (!JoinWalkPath(path, item.path, AclFileName(kAclFile))) return 0;
    aclDirectory = platform::OpenScanDirectory(path);
  }
  if (!aclDirectory) {
    // None there is nothing to list; one that cannot be opened hides its
    // File ACLs.
    platform::Status why = platform::LastError();
    if (!Missing(why) && why != platform::kDirectoryName) {
      char path[kAclPathSize];
      if (JoinWalkPath(path, item.path, AclFileName(kAclFile))) search.Unreadable(path, why);
    }
    return 0;
  }
  if (search.Stopped()) {
    platform::CloseScanDirectory(aclDirectory);
    return kWalkStopped;
  }
  std::vector<platform::ScanEntry> entries;
  bool read = platform::ReadScanDirectory(aclDirectory, false, &entries);
  platform::Status error = read ? 0 : platform::LastError();
  platform::CloseScanDirectory(aclDirectory);
  if (!read) return error;
  for (const platform::ScanEntry& entry : entries) {
    char object[kAclPathSize];
    char aclPath[kAclPathSize];
    if (!JoinWalkPath(object, shown, entry.name.c_str()) ||
        !AclFilePath(kAclFile, object, aclPath)) {
      ++search.counts.tooLong;
      continue;
    }
    if (search.Stopped()) return kWalkStopped;
    char line[kFindLineSize];
    snprintf(line, sizeof line, "  %s", object);
    search.Found(line, object);
    if (search.report.aclFile && !entry.directory) search.report.aclFile(aclPath);
  }
  return 0;
}

// Reports the directory's NOBROWSE mark when it has one.
platform::Status FindMark(Search& search, const WalkItem& item, const char* object) {
  bool present = false;
  if (item.listed) {
    const platform::ScanEntry* entry = Listed(*item.listing, kNoBrowseMark);
    present = entry && !entry->directory;
  } else {
    char mark[kAclPathSize];
    if (!NoBrowseMarkPath(item.path, mark)) return 0;
    if (search.Stopped()) return kWalkStopped;
    uint32_t attributes = platform::GetFileAttributes(mark);
    if (attributes == platform::kInvalidAttributes && !Missing(platform::LastError())) return platform::LastError();
    present = attributes != platform::kInvalidAttributes && !(attributes & platform::kAttrDirectory);
  }
  if (present) search.report.markFound(object);
  return 0;
}

platform::Status VisitDirectory(Search& search, const WalkItem& item) {
  if (search.Stopped()) return kWalkStopped;
  ++search.counts.directories;
  if (search.report.directoryRead) search.report.directoryRead();

  // The line shows the path without a last backslash; a drive's root
  // keeps it as the object's path, so that it still names the root.
  char shown[kAclPathSize];
  CopyBounded(shown, item.path, sizeof shown);
  char object[kAclPathSize];
  CopyBounded(object, shown, sizeof object);
  DropLast(shown, '\\');
  if (strlen(shown) != 2 || shown[1] != ':') CopyBounded(object, shown, sizeof object);

  // Subdirectories not listed are not searched: the result lacks them. One
  // that cannot be looked into at all is passed over once it is named.
  bool unlisted = !item.listed && item.listError != 0;
  if (unlisted && search.options.subdirectories) {
    if (search.Stopped()) return kWalkStopped;
    search.Unreadable(shown, item.listError);
  }
  bool present[3];
  platform::Status kinds = KindsPresent(search, item, present);
  if (kinds == kWalkStopped || (kinds && !unlisted)) return kinds;
  if (kinds) {
    if (!search.options.subdirectories) search.Unreadable(shown, kinds);
    return 0;
  }
  if (search.report.markFound) {
    if (platform::Status s = FindMark(search, item, object)) return s;
  }
  char line[kFindLineSize];
  snprintf(line, sizeof line, "%s (", shown);
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    if (!present[i]) continue;
    AppendBounded(line, AclKindWord(kDirectoryKinds[i]), sizeof line);
    AppendBounded(line, ", ", sizeof line);
    any = true;
  }
  DropLast(line, ' ');
  DropLast(line, ',');
  AppendBounded(line, ")", sizeof line);
  if (any) {
    if (search.Stopped()) return kWalkStopped;
    search.Found(line, object);
  }
  for (int i = 0; i < 3 && search.report.aclFile; ++i) {
    char aclPath[kAclPathSize];
    if (!present[i] || !AclFilePath(kDirectoryKinds[i], object, aclPath)) continue;
    if (search.Stopped()) return kWalkStopped;
    search.report.aclFile(aclPath);
  }
  if (search.options.file) return FileLines(search, item, shown);
  return 0;
}

platform::Status SearchFile(Search& search, const char* path) {
  if (!search.options.file) return 0;
  char aclPath[kAclPathSize];
  if (!AclFilePath(kAclFile, path, aclPath)) {
    if (strchr(path, '\\') == nullptr) return 1;
    ++search.counts.tooLong;
    return 0;
  }
  if (search.Stopped()) return kWalkStopped;
  if (platform::GetFileAttributes(aclPath) == platform::kInvalidAttributes) {
    platform::Status s = platform::LastError();
    return Missing(s) ? 0 : s;
  }
  if (search.Stopped()) return kWalkStopped;
  search.Found(path, path);
  return 0;
}

}  // namespace

void FindSearchText(const FindOptions& options, char* out, size_t size) {
  CopyBounded(out, "Objects with ", size);
  for (int kind = 0; kind < kAclKindCount; ++kind) {
    if (!KindWanted(options, static_cast<AclKind>(kind))) continue;
    AppendBounded(out, AclKindWord(kind), size);
    AppendBounded(out, ", ", size);
  }
  DropLast(out, ' ');
  DropLast(out, ',');
  AppendBounded(out, " Access Control", size);
}

platform::Status SearchPathForAcls(const char* path, const FindOptions& options,
                                   const std::atomic<bool>* stop, const FindReport& report,
                                   FindCounts* counts) {
  FindCounts local;
  Search search{options, stop, report, counts ? *counts : local};
  if (search.Stopped()) return kWalkStopped;
  // One spelling of the start, so that the lines built from it are the
  // paths every other command uses ("c:/www//" is C:\www\).
  char normal[kAclPathSize];
  if (platform::Status s = platform::NormalizePath(path, normal, sizeof normal)) return s;
  path = normal;
  uint32_t attributes = platform::GetFileAttributes(path);
  if (attributes == platform::kInvalidAttributes) {
    if (platform::LastError() != platform::kFileNotFound) return platform::LastError();
  } else if (attributes & platform::kAttrDirectory) {
    WalkOptions walk;
    walk.subdirectories = options.subdirectories;
    walk.stop = stop;
    WalkCounts walked;
    platform::Status s = WalkTree(
        path, walk, [&search](const WalkItem& item) { return VisitDirectory(search, item); },
        &walked);
    search.counts.tooLong += walked.tooLong;
    return s;
  }
  return SearchFile(search, path);
}
