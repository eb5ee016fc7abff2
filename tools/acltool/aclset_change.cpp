// aclset's changes: the new lines of each object's ACL from its old ones,
// and which directories a propagated change may give the kind asked.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "aclcore/kinds_offered.h"
#include "aclcore/placement.h"
#include "include/acl_kind.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/unc.h"
#include "tools/acltool/acl_lines.h"
#include "tools/acltool/aclset.h"

namespace aclset {
namespace {

using editor::PlacementMode;

constexpr int kUniversalNameSize = 264;

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& old : lines) {
    if (acltool::SameAclLine(old, line)) return true;
  }
  return false;
}

bool HoldsSingle(const std::vector<std::string>& lines, const std::string& line) {
  std::string header = line.substr(0, line.find(':') + 1);
  for (const std::string& old : lines) {
    if (acltool::IsSingleLine(old) && strncasecmp(old.c_str(), header.c_str(), header.size()) == 0)
      return true;
  }
  return false;
}

void Note(const char* aclPath, const char* what, const std::string& line) {
  printf("kept %s: %s %s\n", aclPath, what, line.c_str());
}

// The lines added to `old` where the request places them.
std::vector<std::string> Placed(const ChangeRequest& request, const editor::MergeRequest& at,
                                const std::vector<std::string>& old) {
  if (request.placement == PlacementMode::Replace) return request.lines;
  // What the ACL holds already is not added twice, and its one redirection
  // or security file is not joined by a second, which the editor's reader
  // would drop.
  std::vector<std::string> added;
  for (const std::string& line : request.lines) {
    if (Holds(old, line)) {
      Note(at.aclPath, "holds already", line);
    } else if (acltool::IsSingleLine(line) && HoldsSingle(old, line)) {
      Note(at.aclPath, "has its one line of this header, not adding", line);
    } else {
      added.push_back(line);
    }
  }
  std::vector<std::string> next = request.placement == PlacementMode::Append ? old : added;
  const std::vector<std::string>& rest = request.placement == PlacementMode::Append ? added : old;
  next.insert(next.end(), rest.begin(), rest.end());
  return next;
}

// `next` without the lines and entries the request deletes.
void Delete(const ChangeRequest& request, const editor::MergeRequest& at, std::vector<std::string>* next) {
  auto erase = [&](const char* what, const std::string& name, auto matches) {
    size_t before = next->size();
    std::erase_if(*next, matches);
    if (next->size() == before && at.oldExists) Note(at.aclPath, what, name);
  };
  for (const std::string& line : request.deleteLines)
    erase("does not hold", line, [&](const std::string& old) { return acltool::SameAclLine(old, line); });
  for (const std::string& user : request.deleteUsers)
    erase("has no entry of user", user, [&](const std::string& old) { return acltool::IsEntryOf(old, false, user); });
  for (const std::string& group : request.deleteGroups)
    erase("has no entry of group", group, [&](const std::string& old) { return acltool::IsEntryOf(old, true, group); });
}

std::vector<std::string> NewLines(const ChangeRequest& request, const editor::MergeRequest& at) {
  if (request.remove) return {};
  std::vector<std::string> next = *at.oldLines;
  Delete(request, at, &next);
  return request.Adds() ? Placed(request, at, next) : next;
}

}  // namespace

const char* WhyNotOffered(int kind) {
  return kind == kAclGlobal ? "not the document root of a virtual server"
                            : "neither the target of a virtual path nor the remote management directory";
}

bool MayCarry(const char* directory, int kind, bool* registryWarned) {
  if (kind == kAclBrowse) return true;
  char universal[kUniversalNameSize];
  bool haveUniversal = platform::GetUniversalName(directory, universal, sizeof universal) == platform::kOk;
  bool offered[kAclKindCount];
  platform::Status s = DirectoryKindsOffered(directory, haveUniversal ? universal : nullptr, offered);
  if (s != platform::kOk && !*registryWarned) {
    *registryWarned = true;
    fprintf(stderr, "aclset: warning: cannot open the virtual servers in the registry (%s); no directory is "
            "taken as a document root\n", platform::ErrorText(s).c_str());
  }
  return offered[kind];
}

namespace {

int ChangeObject(const ChangeRequest& request, const std::string& given, bool* registryWarned) {
  std::string object;
  if (!ObjectPath(given, &object)) return kExitRefused;
  if (IsAclArtifactPath(object.c_str())) {
    Fail(object, "is an access control file or directory itself; nothing changed");
    return kExitRefused;
  }
  uint32_t attributes = platform::GetFileAttributes(object.c_str());
  if (attributes == platform::kInvalidAttributes) {
    Fail(object, platform::ErrorText(platform::LastError()) + "; nothing changed");
    return kExitRefused;
  }
  bool directory = (attributes & platform::kAttrDirectory) != 0;
  int kind = request.kind >= 0 ? request.kind : directory ? kAclBrowse : kAclFile;
  bool changesAcl = request.ChangesAcl();
  bool propagates = directory && (request.subdirectories || request.files);
  if (!directory && kind != kAclFile) {
    Fail(object, std::string("is a file, which carries only a File Access Control, not a ") +
                     AclKindDisplayName(kind) + "; nothing changed");
    return kExitRefused;
  }
  if (directory && kind == kAclFile && !request.files && changesAcl) {
    Fail(object, "is a directory: --kind file changes the files in it only with --files; nothing changed");
    return kExitRefused;
  }
  if (directory && kind != kAclFile && changesAcl && !MayCarry(object.c_str(), kind, registryWarned)) {
    Fail(object, std::string("cannot carry a ") + AclKindDisplayName(kind) + " (" + WhyNotOffered(kind) +
                     "); nothing changed");
    return kExitRefused;
  }
  if (kind == kAclVirtualPath && propagates) {
    fprintf(stderr, "aclset: %s: a Virtual Path Access Control is not propagated; --recursive and --files "
            "are ignored\n", object.c_str());
  }

  Session session;
  session.dryRun = request.dryRun;
  session.changesAcl = changesAcl;
  // An ACL left without lines would deny every access: --delete and
  // --remove take it away instead; only lines set from an empty file leave it.
  session.removeEmpty = request.remove || (request.Deletes() && !request.Adds());
  session.browseOption = request.browseOption;
  session.compute = [&](const editor::MergeRequest& at) { return NewLines(request, at); };
  bool startAsked = false;
  session.chooseKind = [&](const char* path) -> int {
    bool start = !startAsked;
    startAsked = true;
    if (!session.changesAcl || kind == kAclFile) return editor::kKindPassed;
    if (start || MayCarry(path, kind, registryWarned)) return kind;
    printf("left %s: cannot carry a %s (%s)\n", path, AclKindDisplayName(kind), WhyNotOffered(kind));
    return editor::kKindPassed;
  };

  editor::SaveOptions options;
  options.browseOption = request.dryRun ? editor::kBrowseKeep : request.browseOption;
  options.subdirectories = request.subdirectories;
  options.existingFiles = request.files;
  options.followLinks = request.followLinks;
  options.placement = PlacementMode::Replace;  // the hook gives each object's whole content
  editor::SaveHooks hooks = session.Hooks();
  int result = editor::SaveAclLines(object.c_str(), -1, request.lines, options, hooks);
  session.Finish();
  session.Raise(SaveResultStatus(result));
  return session.status;
}

}  // namespace

int ChangeObjects(const ChangeRequest& request, const std::vector<std::string>& objects) {
  int status = kExitOk;
  bool registryWarned = false;
  for (const std::string& object : objects) {
    int one = ChangeObject(request, object, &registryWarned);
    if (one > status) status = one;
    // A system error stops the run, as it stops the editor's save.
    if (one == kExitError) break;
  }
  return status;
}

}  // namespace aclset
