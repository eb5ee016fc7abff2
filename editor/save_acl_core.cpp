// The save of one object's ACL and its propagation through a tree, without
// any window: whatever must be asked or shown goes through SaveHooks, so the
// editor, a command-line tool and a benchmark run the same code.
#include <algorithm>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/placement.h"
#include "aclcore/tree_walk.h"
#include "editor/save_acl.h"
#include "editor/save_acl_writer.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/status.h"

namespace editor {

namespace {

constexpr int kMessageSize = 1024;
// Writers spend most of a file waiting on the device (the old content's
// blocks are freed, and discarded, when the new file is renamed over it), so
// there are more of them than cores.
constexpr unsigned kMostWriters = 32;
constexpr unsigned kWritersPerCore = 2;

const char kMsgNoAttributes[] = "Cannot get file attributes for %s, error is %s";
const char kMsgNoAclDirectory[] = "Cannot create %s directory so cannot save ACL entries";
const char kMsgMarkNotDeleted[] = "Cannot delete %s, Directory Browsing still disabled";
// Shown with a blank after "create", which the message's first wording lacked.
const char kMsgMarkNotCreated[] = "Cannot create %s, Directory Browsing still enabled";
const char kMsgUnknownKind[] = "Unknown type of Access Control on a directory requested";
const char kMsgOfferRemoval[] =
    "There are no Access Control entries specified so any access to %s will be rejected. Do you "
    "want to remove all Access Control, instead?";
const char kMsgNotRemoved[] = "Cannot delete file %s, error is %s. Access Control is still enabled";
const char kMsgCannotOpen[] = "Cannot open %s for writing so cannot save ACL entries";
const char kMsgCannotWrite[] = "Cannot write %s so cannot save ACL entries; error is %s";
const char kMsgCannotList[] = "Cannot search the directory %s, error is %s";
const char kMsgCannotSync[] = "Cannot make the saved Access Control of %s durable, error is %s";
const char kMsgPathTooLong[] = "Cannot get file attributes for %s\\%s, error is %s";
const char kMsgFolderNotHidden[] = "Cannot set %s to be a hidden directory, error is %s";
const char kMsgContentTooLarge[] =
    "Cannot save ACL entries: %s would hold %zu bytes, more than the 1 MiB the server reads (it would "
    "refuse every request for the object)";

bool Absent(platform::Status s) { return s == platform::kFileNotFound || s == platform::kPathNotFound; }

// The temporaries beside documents that are this system's: those of ACL
// files, of "$QUIRN$.ACL" folders and of the NOBROWSE mark (only those:
// beside them lie documents, whose writers are not ours).
bool OursBesideDocuments(const char* target) { return IsAclArtifactPath(target) || IsNoBrowseMarkName(target); }
bool Anything(const char*) { return true; }

// The state of one save, shared by every object its propagation reaches.
// Its address is the owner of the locks it takes.
struct Save {
  const std::vector<std::string>* lines = nullptr;
  SaveOptions options;
  const SaveHooks* hooks = nullptr;
  bool deferSync = false;
  long saved = 0;
  std::unordered_set<std::string> prepared;  // "$QUIRN$.ACL" folders made ready to write into
  std::unordered_set<std::string> swept;     // folders cleared of what dead writers left
  AclWriterPool* writers = nullptr;  // a propagated save without questions
  bool writeFailed = false;          // a file was not written: the save fails
  bool failureReported = false;      // the first such failure has been shown
};

void Warn(const Save& save, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Warn(const Save& save, const char* format, ...) {
  if (!save.hooks->warn) return;
  char text[kMessageSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  save.hooks->warn(save.hooks->context, text);
}

std::string ErrorString(platform::Status code) { return platform::ErrorText(code); }

int ChooseKind(const Save& save, const char* directory) {
  if (!save.hooks->chooseKind) return kAclBrowse;
  return save.hooks->chooseKind(save.hooks->context, directory);
}

bool AskRemove(const Save& save, const char* object) {
  if (!save.hooks->askRemove) return false;
  char text[kMessageSize];
  snprintf(text, sizeof text, kMsgOfferRemoval, object);
  return save.hooks->askRemove(save.hooks->context, text);
}

// --- old lines ---------------------------------------------------------------

struct OldLines {
  const Save* save;
  bool quiet;
  std::vector<std::string> lines;
};

void AddOld(void* context, const char* line, bool atTop, long) {
  auto* old = static_cast<OldLines*>(context);
  if (atTop)
    old->lines.insert(old->lines.begin(), line);
  else
    old->lines.emplace_back(line);
}

bool HasOldStarting(void* context, const char* prefix) {
  for (const std::string& line : static_cast<OldLines*>(context)->lines) {
    if (StartsWithNoCase(line, prefix)) return true;
  }
  return false;
}

void WarnOld(void* context, int, const char* text) {
  auto* old = static_cast<OldLines*>(context);
  if (!old->quiet) Warn(*old->save, "%s", text);
}

// `error`: 0, kAclFileMissing, or why an existing file could not be read.
// `quiet`: the reader's words about its lines were said at an earlier read.
std::vector<std::string> ReadOldLines(const Save& save, const char* aclPath, uint32_t* error, bool quiet = false) {
  OldLines old{&save, quiet, {}};
  AclListSink sink{&old, AddOld, HasOldStarting, WarnOld};
  *error = 0;
  ReadAclIntoSink(aclPath, &sink, nullptr, error);
  return std::move(old.lines);
}

// --- what became of each file ----------------------------------------------------

void ReportWriteFailure(const Save& save, const char* aclPath, platform::Status status, bool opened) {
  if (!opened)
    Warn(save, kMsgCannotOpen, aclPath);
  else
    Warn(save, kMsgCannotWrite, aclPath, ErrorString(status).c_str());
}

void Report(Save& save, const AclOutcome& outcome) {
  const SaveHooks& hooks = *save.hooks;
  if (outcome.status == platform::kOk) {
    ++save.saved;
  } else if (!outcome.removed) {
    // A removal that failed was a warning at once; a write stops the save,
    // and the first is told.
    save.writeFailed = true;
    if (!save.failureReported) ReportWriteFailure(save, outcome.aclPath.c_str(), outcome.status, outcome.opened);
    save.failureReported = true;
  }
  if (hooks.done) hooks.done(hooks.context, outcome.aclPath.c_str(), outcome.removed, outcome.status);
  if (outcome.status == platform::kOk && hooks.progress) hooks.progress(hooks.context, save.saved);
}

// The outcomes the writers know by now, in order.
void Drain(Save& save) {
  AclOutcome outcome;
  while (save.writers && save.writers->NextOutcome(&outcome)) Report(save, outcome);
}

// An outcome known here, in its place among those of the writers.
void Known(Save& save, AclOutcome outcome) {
  if (!save.writers) {
    Report(save, outcome);
    return;
  }
  save.writers->Record(std::move(outcome));
  Drain(save);
}

// --- one ACL file --------------------------------------------------------------

void AddLines(std::string* content, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    content->append(line);
    content->push_back('\n');
  }
}

// Writes the ACL file, hidden, in one atomic replace: here, or handed to the
// writers of a propagated save with its lock, which is given back once the
// file is written. -1 when it was not written (reported); the old file then
// stays as it was.
int WriteAclFile(Save& save, const char* aclPath, PlacementMode placement, const std::vector<std::string>& lines,
                 const std::vector<std::string>& old, platform::ReplaceLock* lock) {
  std::string content;
  if (placement == PlacementMode::Append) AddLines(&content, old);
  AddLines(&content, lines);
  if (placement == PlacementMode::Prepend) AddLines(&content, old);
  // The server never reads a file past the readers' bound: such an ACL would
  // shut the object off. Each line ends in CR LF on disk.
  size_t bytes = content.size() + static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
  if (bytes > kMaxAclFileBytes) {
    platform::UnlockForReplace(lock);
    Warn(save, kMsgContentTooLarge, aclPath, bytes);
    return -1;
  }
  if (save.writers) {
    bool handed = save.writers->Write(aclPath, std::move(content), lock);
    if (!handed) platform::UnlockForReplace(lock);
    Drain(save);
    return handed ? 0 : -1;
  }
  bool opened = false;
  platform::Status status = ReplaceAclFile(aclPath, content, save.deferSync, &opened);
  platform::UnlockForReplace(lock);
  Known(save, {aclPath, false, status, opened});
  return status == platform::kOk ? 0 : -1;
}

// Clears `folder` of what writers that died left there, once per save.
void Sweep(Save& save, const char* folder, bool (*isTarget)(const char* name)) {
  if (!save.swept.insert(folder).second) return;
  platform::RemoveStaleReplacements(folder, isTarget);
}

// Makes the file's "$QUIRN$.ACL" folder ready once per folder: created
// hidden when missing (hidden from its creation), hidden again when
// something left it visible, and swept.
int PrepareAclDirectory(Save& save, const char* object) {
  char directory[kAclPathSize];
  if (!AclFolderPath(kAclFile, object, directory)) return 0;
  if (save.prepared.count(directory)) return 0;
  uint32_t attributes = platform::GetFileAttributes(directory);
  if (attributes == platform::kInvalidAttributes || !(attributes & platform::kAttrDirectory)) {
    if (platform::CreateDirectoryWithAttributes(directory, platform::kAttrHidden)) {
      attributes = platform::kAttrDirectory | platform::kAttrHidden;
    } else if (platform::LastError() != platform::kAlreadyExists) {
      Warn(save, kMsgNoAclDirectory, directory);
      return -1;
    } else {
      attributes = platform::GetFileAttributes(directory);
    }
  }
  if (attributes != platform::kInvalidAttributes && !(attributes & platform::kAttrHidden)) {
    if (platform::Status s = MarkAclHidden(directory)) Warn(save, kMsgFolderNotHidden, directory, ErrorString(s).c_str());
  }
  Sweep(save, directory, Anything);
  save.prepared.insert(directory);
  return 0;
}

// Made ready only when a file is about to be written: the folder of a
// File ACL, or the stale temporaries beside a directory's own ACL files.
int PrepareAclFolder(Save& save, int kind, const char* object) {
  if (kind == kAclFile) return PrepareAclDirectory(save, object);
  Sweep(save, object, OursBesideDocuments);
  return 0;
}

void ApplyBrowseOption(const Save& save, const char* directory) {
  char mark[kAclPathSize];
  if (save.options.browseOption == kBrowseKeep || !NoBrowseMarkPath(directory, mark)) return;
  if (save.options.browseOption == kBrowseEnable) {
    if (!platform::DeleteFile(mark) && !Absent(platform::LastError())) Warn(save, kMsgMarkNotDeleted, mark);
    return;
  }
  if (platform::FileExists(mark)) return;
  platform::TextFile* file = platform::OpenText(mark, "w");
  if (file) {
    platform::SetReplacementAttributes(file, platform::kAttrHidden);
    if (save.deferSync) platform::DeferReplacementSync(file);
    if (platform::CloseText(file)) return;
  }
  Warn(save, kMsgMarkNotCreated, mark);
}

// What the steps of one ACL file's save settle on the way.
struct Plan {
  PlacementMode placement;
  int removal = -1;    // the answer to the removal offer: -1 not asked yet, 0 No, 1 Yes
  bool asked = false;  // the old lines were read (and the reader's words said) before the lock
};

// Step 1, without the lock, so that no question waits while it is held:
// the merge dialog (when prompting) and the removal offer (when there are
// no new lines). 0 goes on; 1 this object is skipped; -1 the save stops.
int AskFirst(Save& save, const char* object, int kind, const char* aclPath, Plan* plan) {
  const SaveHooks& hooks = *save.hooks;
  bool prompting = save.options.prompt && hooks.merge;
  if (hooks.content || !(prompting || save.lines->empty())) return 0;
  plan->asked = true;
  uint32_t readError = 0;
  std::vector<std::string> shown = ReadOldLines(save, aclPath, &readError);
  if (prompting) {
    MergeRequest request{object, kind, &shown, save.lines, aclPath, readError != kAclFileMissing};
    int answer = hooks.merge(hooks.context, request);
    // Whatever the answer, an existing ACL file is hidden again.
    if (readError != kAclFileMissing) MarkAclHidden(aclPath);
    switch (answer) {
      case kMergeFront: plan->placement = PlacementMode::Prepend; break;
      case kMergeEnd: plan->placement = PlacementMode::Append; break;
      case kMergeReplace: plan->placement = PlacementMode::Replace; break;
      case kMergeSkip: return 1;
      case 0: break;  // closed at once: the placement stays
      default: return -1;
    }
    // The choice holds for what this object's propagation reaches.
    save.options.placement = plan->placement;
  }
  if (save.lines->empty() && (shown.empty() || plan->placement == PlacementMode::Replace))
    plan->removal = AskRemove(save, object) ? 1 : 0;
  return 0;
}

// Step 2, under the lock, the old lines read: the lines to write, the
// given ones or those the content hook makes from the old ones (which it
// then writes in their place). 0 goes on with *lines; 1 nothing is to be
// done here; -1 the save stops: old lines that could not be read (the
// reader has said why) would be lost.
int NewLines(Save& save, const char* object, int kind, const char* aclPath, const std::vector<std::string>& old,
             uint32_t readError, Plan* plan, std::vector<std::string>* given, const std::vector<std::string>** lines) {
  const SaveHooks& hooks = *save.hooks;
  bool oldLost = readError != 0 && readError != kAclFileMissing;
  *lines = save.lines;
  if (hooks.content) {
    // New content made from what could not be read would lose it.
    if (oldLost) return -1;
    MergeRequest request{object, kind, &old, save.lines, aclPath, readError != kAclFileMissing};
    if (!hooks.content(hooks.context, request, given)) return 1;
    *lines = given;
    plan->placement = PlacementMode::Replace;
  }
  return oldLost && plan->placement != PlacementMode::Replace ? -1 : 0;
}

// Step 3 when the ACL would deny everything and the offer was taken: the
// file removed instead, under the lock, which is given back.
int RemoveInstead(Save& save, const char* aclPath, platform::ReplaceLock* lock) {
  platform::Status status = platform::kOk;
  AclRemoval outcome = RemoveAclFile(aclPath, &status);
  if (outcome == AclRemoval::kNotNormal || outcome == AclRemoval::kNotDeleted)
    Warn(save, kMsgNotRemoved, aclPath, ErrorString(status).c_str());
  platform::UnlockForReplace(lock);
  Known(save, {aclPath, true, status, false});
  return 0;
}

// The ACL file of one object: the questions without the lock, then its old
// lines read, the new content made and written (or the file removed) under
// it. 0 when saved, skipped or left; -1 when the save stops.
int SaveAclOf(Save& save, const char* object, int kind, const char* aclPath) {
  Plan plan{save.options.placement};
  if (int asked = AskFirst(save, object, kind, aclPath, &plan)) return asked > 0 ? 0 : -1;

  platform::ReplaceLock* lock = LockAclFile(static_cast<AclKind>(kind), aclPath, &save);
  if (!lock) {
    Warn(save, kMsgCannotWrite, aclPath, ErrorString(platform::LastError()).c_str());
    return -1;
  }
  uint32_t readError = 0;
  std::vector<std::string> old = ReadOldLines(save, aclPath, &readError, plan.asked);
  std::vector<std::string> given;
  const std::vector<std::string>* lines = nullptr;
  if (int made = NewLines(save, object, kind, aclPath, old, readError, &plan, &given, &lines)) {
    platform::UnlockForReplace(lock);
    return made > 0 ? 0 : -1;
  }
  if (lines->empty() && (old.empty() || plan.placement == PlacementMode::Replace)) {
    if (plan.removal < 0) plan.removal = AskRemove(save, object) ? 1 : 0;
    if (plan.removal == 1) return RemoveInstead(save, aclPath, lock);
  }
  if (PrepareAclFolder(save, kind, object) != 0) {
    platform::UnlockForReplace(lock);
    return -1;
  }
  return WriteAclFile(save, aclPath, plan.placement, *lines, old, lock);
}

// The ACL file a save writes for one object, once its kind is settled.
struct Target {
  int kind = kAclFile;
  char aclPath[kAclPathSize] = {};
};
enum class Settled { kWrite, kNothing, kStop };

// A file: its File ACL.
Settled FileTarget(const Save& save, const char* object, Target* target) {
  target->kind = kAclFile;
  if (AclFilePath(kAclFile, object, target->aclPath)) return Settled::kWrite;
  Warn(save, kMsgCannotBuildAclName, object);
  return Settled::kStop;
}

// A directory: its browsing mark set as asked, then its kind, known or
// chosen. One without a kind gets nothing written (its propagation runs),
// with a word unless it was passed over on purpose.
Settled DirectoryTarget(const Save& save, const char* object, bool kindKnown, int knownKind, Target* target) {
  ApplyBrowseOption(save, object);
  int kind = kindKnown ? (knownKind >= 0 ? knownKind : kKindNone) : ChooseKind(save, object);
  if (kind == kKindCancelled) return Settled::kStop;
  if (kind == kKindPassed) return Settled::kNothing;
  target->kind = kind;
  if (kind >= 0 && kind != kAclFile && AclFilePath(static_cast<AclKind>(kind), object, target->aclPath))
    return Settled::kWrite;
  Warn(save, kMsgUnknownKind);
  return Settled::kNothing;
}

// One object's ACL file and browsing mark. `attributes` are the object's,
// already read. *virtualPath (may be null) is set when a directory's
// Virtual Path ACL was saved, which its propagation leaves alone. 0, or -1
// when the save stops.
int SaveObject(Save& save, const char* object, uint32_t attributes, bool kindKnown, int knownKind,
               bool* virtualPath) {
  const SaveHooks& hooks = *save.hooks;
  bool isDirectory = (attributes & platform::kAttrDirectory) != 0;
  if (hooks.visit) hooks.visit(hooks.context, object, isDirectory);
  Target target;
  Settled settled = isDirectory ? DirectoryTarget(save, object, kindKnown, knownKind, &target)
                                : FileTarget(save, object, &target);
  if (settled == Settled::kStop) return -1;
  if (settled == Settled::kNothing) return 0;
  if (virtualPath) *virtualPath = target.kind == kAclVirtualPath;
  return SaveAclOf(save, object, target.kind, target.aclPath);
}

const platform::ScanEntry* Listed(const std::vector<platform::ScanEntry>& listing, const char* name) {
  for (const platform::ScanEntry& entry : listing) {
    if (EqualNoCase(entry.name.c_str(), name)) return &entry;
  }
  return nullptr;
}

// One object the propagation's walk reaches (the start among them).
platform::Status VisitInWalk(Save& save, const WalkItem& item, bool kindKnown, int knownKind) {
  bool start = item.name == item.path;
  if (item.isDirectory && item.listed) {
    // What writers killed in this folder left, and in its ACL folder.
    if (item.temporaries) Sweep(save, item.path, OursBesideDocuments);
    save.swept.insert(item.path);
    const platform::ScanEntry* aclFolder = Listed(*item.listing, AclFileName(kAclFile));
    char path[kAclPathSize];
    if (aclFolder && aclFolder->directory && JoinWalkPath(path, item.path, aclFolder->name.c_str()))
      Sweep(save, path, Anything);
  }
  bool virtualPath = false;
  int result = SaveObject(save, item.path, item.attributes, start && kindKnown, knownKind, &virtualPath);
  if (result != 0) return static_cast<platform::Status>(result);
  if (!item.isDirectory) return 0;
  if (virtualPath) return kWalkNoDescent;
  if (!item.listed) {
    platform::Status s = item.listError ? item.listError : platform::kPathNotFound;
    Warn(save, kMsgCannotList, item.path, ErrorString(s).c_str());
    return s;
  }
  return 0;
}

}  // namespace

int SaveAclLines(const char* object, int knownKind, const std::vector<std::string>& lines,
                 const SaveOptions& options, const SaveHooks& hooks) {
  Save save;
  save.lines = &lines;
  save.options = options;
  save.hooks = &hooks;
  uint32_t attributes = platform::GetFileAttributes(object);
  if (attributes == platform::kInvalidAttributes) {
    Warn(save, kMsgNoAttributes, object, ErrorString(platform::LastError()).c_str());
    return -1;
  }
  bool propagates = (attributes & platform::kAttrDirectory) &&
                    (options.subdirectories || options.existingFiles);
  save.deferSync = propagates;
  // Without questions on the way, the files are written side by side.
  std::unique_ptr<AclWriterPool> writers;
  if (propagates && !options.prompt) {
    unsigned cores = std::thread::hardware_concurrency();
    unsigned count = std::clamp(cores * kWritersPerCore, 4u, kMostWriters);
    writers = std::make_unique<AclWriterPool>(static_cast<int>(count));
    save.writers = writers.get();
  }
  int result = 0;
  if (!propagates) {
    result = SaveObject(save, object, attributes, options.kindKnown, knownKind, nullptr);
  } else {
    WalkOptions walk;
    walk.subdirectories = options.subdirectories;
    walk.files = options.existingFiles;
    walk.followLinks = options.followLinks;
    walk.skips = kPropagationSkips;
    walk.tooLong = [&save](const char* directory, const char* name) {
      // A cut path would name another object.
      Warn(save, kMsgPathTooLong, directory, name, ErrorString(platform::kFilenameTooLong).c_str());
      return static_cast<platform::Status>(-1);
    };
    result = static_cast<int>(WalkTree(
        object, walk, [&](const WalkItem& item) { return VisitInWalk(save, item, options.kindKnown, knownKind); },
        nullptr));
  }
  if (writers) {
    writers->Finish();
    Drain(save);
  }
  if (save.writeFailed && result == 0) result = -1;
  writers.reset();
  // What was written is made durable whatever stopped the save.
  if (save.deferSync && save.saved > 0 && !platform::SyncFileSystem(object)) {
    Warn(save, kMsgCannotSync, object, ErrorString(platform::LastError()).c_str());
    if (result == 0) result = -1;
  }
  return result;
}

}  // namespace editor
