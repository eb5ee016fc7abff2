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
#include <vector>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/placement.h"
#include "editor/save_acl.h"
#include "editor/save_acl_writer.h"
#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/status.h"

namespace editor {

const PropagationSkip kPropagationSkips[5] = {
    {SkipTest::NameIs, ".", 0},
    {SkipTest::NameIs, "..", 0},
    {SkipTest::NameIs, kNoBrowseMark, 0},
    {SkipTest::NameContains, kAclStem, 0},
    {SkipTest::Attribute, nullptr, platform::kAttrHidden},
};

bool PassedOverInPropagation(const char* name, uint32_t attributes) {
  for (const PropagationSkip& skip : kPropagationSkips) {
    switch (skip.test) {
      case SkipTest::NameIs:
        if (EqualNoCase(name, skip.text)) return true;
        break;
      case SkipTest::NameContains:
        if (strstr(name, skip.text) != nullptr) return true;
        break;
      case SkipTest::Attribute:
        if (attributes != platform::kInvalidAttributes && (attributes & skip.attributes)) return true;
        break;
    }
  }
  return false;
}

namespace {

constexpr int kMessageSize = 1024;
// Writers spend most of a file waiting on the device (the old content's
// blocks are freed, and discarded, when the new file is renamed over it), so
// there are more of them than cores.
constexpr unsigned kMostWriters = 32;
constexpr unsigned kWritersPerCore = 2;
constexpr char kDirectoryAclPattern[] = "$QUIRN$.?AC";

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
const char kMsgContentTooLarge[] =
    "Cannot save ACL entries: %s would hold %zu bytes, more than the 1 MiB the server reads (it would "
    "refuse every request for the object)";

bool Absent(platform::Status s) { return s == platform::kFileNotFound || s == platform::kPathNotFound; }

// The state of one save, shared by every object its propagation reaches.
struct Save {
  const std::vector<std::string>* lines = nullptr;
  SaveOptions options;
  const SaveHooks* hooks = nullptr;
  bool deferSync = false;
  long saved = 0;
  std::string lastAclDirectory;  // the "$QUIRN$.ACL" folder already made ready
  AclWriterPool* writers = nullptr;  // a propagated save without questions
  bool failureReported = false;      // the writers' failure has been shown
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

// --- old lines ---------------------------------------------------------------

struct OldLines {
  const Save* save;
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

void WarnOld(void* context, int, const char* text) { Warn(*static_cast<OldLines*>(context)->save, "%s", text); }

// `error`: 0, kAclFileMissing, or why an existing file could not be read.
std::vector<std::string> ReadOldLines(const Save& save, const char* aclPath, uint32_t* error) {
  OldLines old{&save, {}};
  AclListSink sink{&old, AddOld, HasOldStarting, WarnOld};
  *error = 0;
  ReadAclIntoSink(aclPath, &sink, nullptr, error);
  return std::move(old.lines);
}

// --- one ACL file --------------------------------------------------------------

void AddLines(std::string* content, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    content->append(line);
    content->push_back('\n');
  }
}

void ReportWriteFailure(const Save& save, const char* aclPath, platform::Status status, bool opened) {
  if (!opened)
    Warn(save, kMsgCannotOpen, aclPath);
  else
    Warn(save, kMsgCannotWrite, aclPath, ErrorString(status).c_str());
}

// Writes the ACL file, hidden, in one atomic replace: here, or handed to the
// writers of a propagated save. -1 after the message; the old file then
// stays as it was.
int WriteAclFile(Save& save, const char* aclPath, PlacementMode placement,
                 const std::vector<std::string>& lines, const std::vector<std::string>& old) {
  std::string content;
  if (placement == PlacementMode::Append) AddLines(&content, old);
  AddLines(&content, lines);
  if (placement == PlacementMode::Prepend) AddLines(&content, old);
  // The server never reads a file past the readers' bound: such an ACL would
  // shut the object off. Each line ends in CR LF on disk.
  size_t bytes = content.size() + static_cast<size_t>(std::count(content.begin(), content.end(), '\n'));
  if (bytes > kMaxAclFileBytes) {
    Warn(save, kMsgContentTooLarge, aclPath, bytes);
    return -1;
  }
  if (save.writers) {
    if (save.writers->Write(aclPath, std::move(content))) return 0;
    AclWriterPool::Failure failure = save.writers->FirstFailure();
    ReportWriteFailure(save, failure.aclPath.c_str(), failure.status, failure.opened);
    save.failureReported = true;
    return -1;
  }
  bool opened = false;
  platform::Status status = ReplaceAclFile(aclPath, content, save.deferSync, &opened);
  if (status == platform::kOk) return 0;
  ReportWriteFailure(save, aclPath, status, opened);
  return -1;
}

// Makes the file's "$QUIRN$.ACL" folder ready once per folder: created
// hidden when missing, and cleared of what writers that died left there.
int PrepareAclDirectory(Save& save, const char* aclPath) {
  char directory[kAclPathSize];
  CopyBounded(directory, aclPath, sizeof directory);
  char* cut = strrchr(directory, '\\');
  if (cut == nullptr) return 0;
  *cut = '\0';
  if (save.lastAclDirectory == directory) return 0;
  if (!platform::IsDirectory(directory)) {
    if (!platform::CreateDirectory(directory) && platform::LastError() != platform::kAlreadyExists) {
      Warn(save, kMsgNoAclDirectory, directory);
      return -1;
    }
    MarkAclHidden(directory);
  }
  platform::RemoveStaleReplacements(directory, "*");
  save.lastAclDirectory = directory;
  return 0;
}

// Made ready only when a file is about to be written: the folder of a
// File ACL, or the stale temporaries beside a directory's own ACL files
// (only those: beside them lie documents).
int PrepareAclFolder(Save& save, const char* aclPath, int kind, const char* object) {
  if (kind == kAclFile) return PrepareAclDirectory(save, aclPath);
  platform::RemoveStaleReplacements(object, kDirectoryAclPattern);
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

int Walk(Save& save, const char* directory);

// One object and, for a directory, its propagation. `attributes` are the
// object's, already read.
int SaveObject(Save& save, const char* object, uint32_t attributes, bool kindKnown, int knownKind) {
  const SaveHooks& hooks = *save.hooks;
  bool isDirectory = (attributes & platform::kAttrDirectory) != 0;
  if (hooks.visit) hooks.visit(hooks.context, object, isDirectory);

  char aclPath[kAclPathSize] = {};
  int kind = kAclFile;
  if (!isDirectory) {
    if (!AclFilePath(kAclFile, object, aclPath)) {
      Warn(save, kMsgCannotBuildAclName, object);
      return -1;
    }
  } else {
    ApplyBrowseOption(save, object);
    kind = kindKnown ? (knownKind >= 0 ? knownKind : kKindNone) : ChooseKind(save, object);
    if (kind == kKindCancelled) return -1;
    if (kind == kKindPassed) {
      kind = kKindNone;
    } else if (kind < 0 || kind == kAclFile ||
               !AclFilePath(static_cast<AclKind>(kind), object, aclPath)) {
      // Nothing is written for a directory without a kind; its propagation runs.
      Warn(save, kMsgUnknownKind);
      kind = kKindNone;
    }
  }

  if (kind != kKindNone) {
    uint32_t readError = 0;
    std::vector<std::string> old = ReadOldLines(save, aclPath, &readError);
    PlacementMode placement = save.options.placement;
    bool skip = false;
    const std::vector<std::string>* lines = save.lines;
    std::vector<std::string> given;
    // Old lines that could not be read are not to be dropped by a placement
    // that keeps them; the reader has said why.
    bool oldLost = readError != 0 && readError != kAclFileMissing;
    if (hooks.content) {
      // New content made from what could not be read would lose it.
      if (oldLost) return -1;
      MergeRequest request{object, kind, &old, save.lines, aclPath, readError != kAclFileMissing};
      skip = !hooks.content(hooks.context, request, &given);
      lines = &given;
      placement = PlacementMode::Replace;
    } else if (save.options.prompt && hooks.merge) {
      MergeRequest request{object, kind, &old, save.lines, aclPath, readError != kAclFileMissing};
      int answer = hooks.merge(hooks.context, request);
      // Whatever the answer, an existing ACL file is hidden again.
      if (readError != kAclFileMissing) MarkAclHidden(aclPath);
      switch (answer) {
        case kMergeFront: placement = PlacementMode::Prepend; break;
        case kMergeEnd: placement = PlacementMode::Append; break;
        case kMergeReplace: placement = PlacementMode::Replace; break;
        case kMergeSkip: skip = true; break;
        case 0: break;  // closed at once: the placement stays
        default: return -1;
      }
      // The choice holds for what this object's propagation reaches.
      save.options.placement = placement;
    }

    if (!skip && oldLost && placement != PlacementMode::Replace) return -1;
    if (!skip) {
      bool removed = false;
      if (lines->empty() && (old.empty() || placement == PlacementMode::Replace)) {
        char text[kMessageSize];
        snprintf(text, sizeof text, kMsgOfferRemoval, object);
        if (hooks.askRemove && hooks.askRemove(hooks.context, text)) {
          if (!platform::DeleteFile(aclPath) && !Absent(platform::LastError()))
            Warn(save, kMsgNotRemoved, aclPath, ErrorString(platform::LastError()).c_str());
          removed = true;
        }
      }
      if (!removed && PrepareAclFolder(save, aclPath, kind, object) != 0) return -1;
      if (!removed && WriteAclFile(save, aclPath, placement, *lines, old) != 0) return -1;
      ++save.saved;
      if (hooks.progress) hooks.progress(hooks.context, save.saved);
    }
  }

  bool propagate = isDirectory && (save.options.subdirectories || save.options.existingFiles) &&
                   kind != kAclVirtualPath;
  return propagate ? Walk(save, object) : 0;
}

int Walk(Save& save, const char* directory) {
  char pattern[kAclPathSize];
  CopyBounded(pattern, directory, sizeof pattern);
  if (!AppendPathComponent(pattern, "*.*", sizeof pattern - 1)) {
    Warn(save, kMsgCannotList, directory, ErrorString(platform::kFilenameTooLong).c_str());
    return platform::kFilenameTooLong;
  }
  platform::FindData entry;
  platform::FindHandle find = platform::FindFirstFile(pattern, &entry);
  if (!find) {
    platform::Status s = platform::LastError();
    if (s == platform::kFileNotFound) return 0;  // an empty directory
    Warn(save, kMsgCannotList, directory, ErrorString(s).c_str());
    return static_cast<int>(s);
  }
  int result = 0;
  do {
    if (PassedOverInPropagation(entry.name, entry.attributes)) continue;
    bool isDirectory = (entry.attributes & platform::kAttrDirectory) != 0;
    if (isDirectory ? !save.options.subdirectories : !save.options.existingFiles) continue;
    char path[kAclPathSize];
    CopyBounded(path, directory, sizeof path);
    if (!AppendPathComponent(path, entry.name, sizeof path - 1)) {
      // A cut path would name another object.
      Warn(save, kMsgPathTooLong, directory, entry.name, ErrorString(platform::kFilenameTooLong).c_str());
      result = -1;
      break;
    }
    result = SaveObject(save, path, entry.attributes, false, kKindNone);
    if (result != 0) break;
  } while (platform::FindNextFile(find, &entry));
  if (result == 0 && platform::LastError() != platform::kNoMoreFiles) {
    platform::Status s = platform::LastError();
    Warn(save, kMsgCannotList, directory, ErrorString(s).c_str());
    result = static_cast<int>(s);
  }
  platform::FindClose(find);
  return result;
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
  int result = SaveObject(save, object, attributes, options.kindKnown, knownKind);
  if (writers && !writers->Finish() && !save.failureReported) {
    AclWriterPool::Failure failure = writers->FirstFailure();
    ReportWriteFailure(save, failure.aclPath.c_str(), failure.status, failure.opened);
    if (result == 0) result = -1;
  }
  writers.reset();
  // What was written is made durable whatever stopped the save.
  if (save.deferSync && save.saved > 0 && !platform::SyncFileSystem(object)) {
    Warn(save, kMsgCannotSync, object, ErrorString(platform::LastError()).c_str());
    if (result == 0) result = -1;
  }
  return result;
}

}  // namespace editor
