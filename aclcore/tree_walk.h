// The one walk over a document tree: finding objects (Find, aclfind, aclset
// --save, the ACL files vantconfig --test reads) and propagating a saved ACL
// (the editor's save, aclset --recursive) are its visitors. The directory
// first, then its entries in the order the directory lists them, each
// subdirectory searched where it stands.
//
// What a walk passes over is its own, given as data (WalkOptions::skips):
// the propagation's rules and Find's differ. The temporaries the platform
// writes while replacing a file are never even listed.
//
// Loops: a directory is visited once. One already on the way down (a link
// back up the tree, a mount of a folder above) or already visited by
// another path is passed over. Links to directories are followed only
// after the whole tree below the start has been walked without them, so
// that every directory is visited by its real path where it has one, and
// one reached only through links by the first of them; with
// WalkOptions::followLinks off they are not followed at all.
//
// No path over 259 characters is ever built: an entry whose path would be
// longer is passed over and counted in WalkCounts::tooLong (and reported to
// WalkOptions::tooLong when given).
//
// The stop request is tested before every file-system step; once it is set
// the walk makes no further call to the file system or to the visitor.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "include/acl.h"
#include "platform/dir_scan.h"
#include "platform/status.h"

// What a walk ends with when its stop request was set (the operation was
// cancelled by the user).
constexpr platform::Status kWalkStopped = 1223;

// A visitor's answer for a directory: go on, but not into it.
constexpr platform::Status kWalkNoDescent = 0xFFFFFFFEu;

// One rule of what a walk passes over.
enum class WalkSkipTest {
  NameIs,        // the whole name, ignoring case
  NameContains,  // `text` anywhere in the name, ignoring case
  AclArtifact,   // an ACL file or directory (IsAclArtifactPath)
  Attribute,     // any of `attributes` set
};
struct WalkSkip {
  WalkSkipTest test;
  const char* text;
  uint32_t attributes;
};

// The propagation's: ".", "..", the NOBROWSE mark, every name with
// "$QUIRN$" (ACL files and the "$QUIRN$.ACL" directories, and documents
// named so) and every hidden entry; names in any case, as the file system
// resolves them.
extern const WalkSkip kPropagationSkips[5];
// Find's: every hidden entry, and the ACL artefacts (names with "$QUIRN$.",
// in any case). A visible directory named NOBROWSE, or with "$QUIRN$" and
// no dot, is searched as any other.
extern const WalkSkip kFindSkips[2];

// True when an entry with this name and these DOS attributes is passed over.
bool PassedOverInWalk(std::span<const WalkSkip> skips, const char* name, uint32_t attributes);

struct WalkOptions {
  bool subdirectories = true;  // descend
  bool files = false;          // visit the files of each directory reached
  bool followLinks = true;     // links to directories are walked (see above)
  std::span<const WalkSkip> skips = kFindSkips;
  const std::atomic<bool>* stop = nullptr;
  // An entry whose path would exceed 259 characters (its directory and its
  // name): 0 passes it over, anything else ends the walk with that result.
  std::function<platform::Status(const char* directory, const char* name)> tooLong;
};

struct WalkItem {
  const char* path = nullptr;  // at most 259 characters
  const char* name = nullptr;  // the last component; the whole path for the start
  bool isDirectory = false;
  uint32_t attributes = 0;     // DOS attributes
  // A directory: whether it could be opened and listed (when not, why in
  // listError), its whole listing (hidden entries and ACL files included)
  // and the open directory, to look into its ACL directory. Null and false
  // for a file.
  bool listed = false;
  platform::Status listError = 0;
  const std::vector<platform::ScanEntry>* listing = nullptr;
  platform::ScanDirectory* directory = nullptr;
  // The listing left out replacement temporaries (a writer at work, or one
  // that died).
  bool temporaries = false;
};

struct WalkCounts {
  uint64_t directories = 0;  // directories visited
  uint64_t files = 0;        // files visited
  uint64_t tooLong = 0;      // entries passed over for the length of their path
  uint64_t loops = 0;        // directories passed over as visited already
};

// 0 goes on; kWalkNoDescent (for a directory) goes on without entering it;
// anything else ends the walk with that result.
using WalkVisitor = std::function<platform::Status(const WalkItem& item)>;

// True when the stop request is set.
inline bool WalkStopRequested(const std::atomic<bool>* stop) {
  return stop && stop->load(std::memory_order_acquire);
}

// `path` + backslash (unless it ends with one) + `name` into out (of
// kAclPathSize bytes); false, out unchanged, when it would exceed 259.
bool JoinWalkPath(char* out, const char* path, const char* name);

// Walks the directory `start`. A directory that cannot be opened or listed
// is visited unlisted (with its listError) and not descended. Gives 0,
// kWalkStopped, the visitor's result, or the error of the start's
// attributes. `counts` (may be null) is added to.
platform::Status WalkTree(const char* start, const WalkOptions& options,
                          const WalkVisitor& visit, WalkCounts* counts);
