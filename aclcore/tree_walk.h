// The walk over a document tree that the editor's walkers share (finding
// objects, propagating a saved ACL): the directory first, then its entries
// in the order the directory lists them, each subdirectory searched where
// it stands.
//
// Passed over: hidden entries, ACL artefacts (names with "$QUIRN$"), the
// NOBROWSE mark, and (as every listing of the platform leaves them out) the
// temporaries it writes while replacing a file, which a walk could meet
// half-written. Directories are never resolved twice: a link back up the
// tree is passed over.
//
// No path over 259 characters is ever built: an entry whose path would be
// longer is passed over and counted in WalkCounts::tooLong.
//
// The stop request is tested before every file-system step; once it is set
// the walk makes no further call to the file system or to the visitor.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "include/acl.h"
#include "platform/dir_scan.h"
#include "platform/status.h"

// What a walk ends with when its stop request was set (the operation was
// cancelled by the user).
constexpr platform::Status kWalkStopped = 1223;

// Entry names a walk passes over whatever their attributes (the
// replacement temporaries are not even listed).
bool IsWalkSkippedName(const char* name);

struct WalkOptions {
  bool subdirectories = true;  // descend
  bool files = false;          // visit the (not hidden) files of each directory reached
  const std::atomic<bool>* stop = nullptr;
};

struct WalkItem {
  const char* path = nullptr;  // at most 259 characters
  const char* name = nullptr;  // the last component; the whole path for the start
  bool isDirectory = false;
  uint32_t attributes = 0;     // DOS attributes
  // A directory: whether it could be opened and listed, its whole listing
  // (hidden entries and ACL files included) and the open directory, to look
  // into its ACL directory. Null and false for a file.
  bool listed = false;
  const std::vector<platform::ScanEntry>* listing = nullptr;
  platform::ScanDirectory* directory = nullptr;
};

struct WalkCounts {
  uint64_t directories = 0;  // directories visited
  uint64_t files = 0;        // files visited
  uint64_t tooLong = 0;      // entries passed over for the length of their path
};

// 0 goes on; anything else ends the walk with that result.
using WalkVisitor = std::function<platform::Status(const WalkItem& item)>;

// True when the stop request is set.
inline bool WalkStopRequested(const std::atomic<bool>* stop) {
  return stop && stop->load(std::memory_order_acquire);
}

// `path` + backslash (unless it ends with one) + `name` into out (of
// kAclPathSize bytes); false, out unchanged, when it would exceed 259.
bool JoinWalkPath(char* out, const char* path, const char* name);

// Walks the directory `start`. A directory that cannot be opened is visited
// unlisted and not descended; a listing that fails part way ends the walk
// with its system error. Gives 0, kWalkStopped, the visitor's result, or
// that error. `counts` (may be null) is added to.
platform::Status WalkTree(const char* start, const WalkOptions& options,
                          const WalkVisitor& visit, WalkCounts* counts);
