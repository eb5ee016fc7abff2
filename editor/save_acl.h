// Saving the edit dialog's entries as the ACL of the selected object, with
// the merge dialog and propagation through a directory tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "ui/types.h"

namespace editor {

enum class PlacementMode { Prepend, Append, Replace };

// For a directory: what happens to its NOBROWSE mark.
constexpr int kBrowseDisable = 0;  // create the mark
constexpr int kBrowseEnable = 1;   // delete the mark
constexpr int kBrowseKeep = 2;     // leave it as it is

struct SaveOptions {
  int browseOption = kBrowseKeep;
  bool subdirectories = false;
  bool existingFiles = false;
  bool kindKnown = false;  // Module().aclKind already holds the directory's kind
  bool prompt = false;     // show the merge dialog for each object
  PlacementMode placement = PlacementMode::Replace;
  bool followLinks = true;  // propagation walks links to directories (aclcore/tree_walk.h)
};

// Saves the lines of `owner`'s entry list (control 1000, display form, in
// list order) as the ACL of Selected().path. 0 saved or skipped by choice;
// -1 cancelled or stopped by an error already shown; otherwise the system
// error that ended a directory walk.
int SaveAcl(ui::Hwnd owner, const SaveOptions& options);

// --- The save without a window ---------------------------------------------

// The answers of the merge dialog: a placement, Skip or Cancel.
constexpr int kMergeFront = 1011;
constexpr int kMergeEnd = 1019;
constexpr int kMergeReplace = 1012;
constexpr int kMergeSkip = 1038;
constexpr int kMergeCancel = 2;

// What the merge dialog shows for one object.
struct MergeRequest {
  const char* object;  // the object's path
  int kind;            // its AclKind (kAclFile for a file)
  const std::vector<std::string>* oldLines;  // the ACL file as the editor's reader gives it
  const std::vector<std::string>* newLines;
  const char* aclPath = nullptr;  // the ACL file
  bool oldExists = false;         // whether that file exists
};

// chooseKind's answers besides an AclKind.
constexpr int kKindCancelled = -1;
constexpr int kKindNone = -2;  // closed without a kind: nothing is written there
constexpr int kKindPassed = -3;  // not this directory: nothing written, no word, propagation runs

// The points where the save asks or tells whoever runs it. Every member may
// be null: warnings then go nowhere, the removal offer is answered No, a
// directory's kind is Browse, placements stay as given, nothing is reported.
struct SaveHooks {
  void* context = nullptr;
  // A warning or error, in its final words.
  void (*warn)(void* context, const char* text) = nullptr;
  // The offer to remove the ACL instead of writing one that denies
  // everything; true for Yes.
  bool (*askRemove)(void* context, const char* text) = nullptr;
  // The kind of a directory whose kind is not known: an AclKind,
  // kKindCancelled or kKindNone.
  int (*chooseKind)(void* context, const char* directory) = nullptr;
  // Only when prompting: one of the kMerge* answers.
  int (*merge)(void* context, const MergeRequest& request) = nullptr;
  // The object the save is at now, before anything is asked about it.
  void (*visit)(void* context, const char* path, bool isDirectory) = nullptr;
  // Once it is known what became of an ACL file the save wrote or removed
  // (for a propagated save this may be a while after its content was
  // given), in the order the objects were visited: the file, whether it
  // was to be removed rather than written, and 0 or why it was not done
  // (the first failure has been warned about).
  void (*done)(void* context, const char* aclPath, bool removed, platform::Status status) = nullptr;
  // After each ACL file written or removed (as done says): how many so far.
  void (*progress)(void* context, long saved) = nullptr;
  // In place of the merge: the whole new content of this object's ACL from
  // its old lines (request.newLines are the save's lines), written as it is.
  // False leaves the object unchanged. Nothing is created or removed for an
  // object before this answer. Asked once per object, under the ACL file's
  // lock, so it must ask nobody anything.
  bool (*content)(void* context, const MergeRequest& request, std::vector<std::string>* lines) =
      nullptr;
};

// The whole save of one object: its ACL file, the browsing mark, and with
// the options' propagation every subdirectory and file below it, as SaveAcl
// does. `lines` are the new lines in display form; `knownKind` is the
// directory's AclKind when options.kindKnown (a negative value: none).
// Results as SaveAcl. A single object's file is synced when written; a
// propagated save syncs the file system once before it reports.
//
// Each ACL file is read and replaced (or removed) under its lock
// (LockAclFile), so that saves, aclset and restores at the same time never
// lose one another's lines; questions are asked without the lock: MERGEACL
// shows the lines the file holds then, and its answer is applied to what
// the file holds when the lock is had. Propagation walks the tree by the
// walk's propagation rules (aclcore/tree_walk.h, kPropagationSkips), and
// sweeps the temporaries killed writers left in each folder it walks.
int SaveAclLines(const char* object, int knownKind, const std::vector<std::string>& lines,
                 const SaveOptions& options, const SaveHooks& hooks);

}  // namespace editor
