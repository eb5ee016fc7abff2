// Finding the objects that carry ACLs below a path: the search behind the
// editor's Find Objects dialogs and the aclfind tool.
//
// Result lines, in the order found:
//   a directory with directory ACLs   "D (Global, Virtual Path, Browse)"
//                                     (the kinds found, in that order)
//   a file with a File ACL, found
//   through its directory's ACL dir   "  D\name", in the order that
//                                     directory lists them
//   a file searched as itself         "D\name"
// Each line comes with its object's path.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "include/acl.h"
#include "platform/status.h"

struct FindOptions {
  bool global = true;        // directories with a Global ACL
  bool virtualPath = true;   // directories with a Virtual Path ACL
  bool browse = true;        // directories with a Browse ACL
  bool file = true;          // files with a File ACL
  bool subdirectories = true;
  char startPath[kAclPathSize] = {};  // at most 259 characters
};

// A directory line holds a path and at most the three kinds.
constexpr size_t kFindLineSize = kAclPathSize + 40;

struct FindReport {
  // A result line and the path of its object.
  std::function<void(const char* line, const char* object)> found;
  // One more directory has been read.
  std::function<void()> directoryRead;
  // A directory whose subdirectories, or an ACL directory whose File ACLs,
  // could not be listed (and why): the result is incomplete there.
  std::function<void(const char* directory, platform::Status why)> unreadable;
  // A directory searched that holds the NOBROWSE mark (asked only when set).
  std::function<void(const char* directory)> markFound;
  // Each ACL file found, after its object's line: a directory's of the
  // kinds searched, and the File ACLs in its ACL directory (asked only
  // when set).
  std::function<void(const char* aclPath)> aclFile;
};

struct FindCounts {
  uint64_t directories = 0;
  uint64_t objects = 0;
  uint64_t tooLong = 0;     // entries passed over: their path would exceed 259 characters
  uint64_t unreadable = 0;  // directories that could not be listed
};

// "Objects with Global, Virtual Path, Browse, File Access Control" for the
// kinds chosen, into out (of `size` bytes).
void FindSearchText(const FindOptions& options, char* out, size_t size);

// Searches `path` (a directory, a file, or nothing: then as a file), in
// its normal form (platform::NormalizePath), by the walk's Find rules
// (aclcore/tree_walk.h: hidden entries and ACL artefacts are passed over,
// every other directory is searched). A directory that cannot be listed is
// reported and counted, and the search goes on. Gives
// 0; kWalkStopped when `stop` was set; 1 for a file path without a
// backslash; or the system error that ended the search (what was found
// before stays reported). The stop request is tested before every
// file-system step and before every report. `counts` may be null.
platform::Status SearchPathForAcls(const char* path, const FindOptions& options,
                                   const std::atomic<bool>* stop, const FindReport& report,
                                   FindCounts* counts);
