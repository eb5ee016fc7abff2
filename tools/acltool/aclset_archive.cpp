// aclset --save and --restore: every ACL below some directories into one
// text file, and back through the editor's save.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "aclcore/find_objects.h"
#include "aclcore/placement.h"
#include "include/acl_kind.h"
#include "include/bounded.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/acltool/acl_archive.h"
#include "tools/acltool/acl_lines.h"
#include "tools/acltool/aclset.h"

namespace aclset {
namespace {

using acltool::SavedAcl;

// The records of the ACLs found below one start.
int FindAcls(const std::string& object, std::vector<SavedAcl>* acls) {
  FindOptions options;  // every kind, every subdirectory
  int status = kExitOk;
  FindReport report;
  report.found = [&](const char* line, const char* found) {
    // Directory lines name the kinds after the path; a file's line is its
    // path, indented when found through its directory.
    bool directoryLine = line[0] != ' ' && strcmp(line, found) != 0;
    if (!directoryLine) {
      acls->push_back({kAclFile, found, {}});
      return;
    }
    bool present[kAclKindCount];
    platform::Status s = DirectoryAclKindsPresent(found, present);
    if (s != 0) {
      Fail(found, platform::ErrorText(s));
      status = kExitError;
    }
    for (int kind = 0; kind < kAclKindCount; ++kind) {
      if (present[kind]) acls->push_back({kind, found, {}});
    }
  };
  FindCounts counts;
  platform::Status s = SearchPathForAcls(object.c_str(), options, nullptr, report, &counts);
  if (s != 0) {
    Fail(object, platform::ErrorText(s));
    return kExitError;
  }
  if (counts.tooLong > 0) {
    Fail(object, std::to_string(counts.tooLong) + " entries passed over: their paths are longer than 259 "
                 "characters");
    status = kExitRefused;
  }
  return status;
}

// Reads each record's lines as the editor reads them.
int ReadLines(std::vector<SavedAcl>* acls) {
  int status = kExitOk;
  std::vector<SavedAcl> read;
  for (SavedAcl& acl : *acls) {
    char aclPath[kAclPathSize];
    if (!AclFilePath(static_cast<AclKind>(acl.kind), acl.object.c_str(), aclPath)) continue;
    std::vector<acltool::LineProblem> problems;
    std::string error;
    if (!acltool::CheckLineFile(aclPath, &acl.lines, &problems, &error) && !error.empty()) {
      Fail(aclPath, error + "; not saved");
      status = kExitError;
      continue;
    }
    for (const acltool::LineProblem& problem : problems) {
      fprintf(stderr, "aclset: warning: %s: %s (the line is not saved)\n", problem.where.c_str(),
              problem.text.c_str());
      status = std::max(status, kExitRefused);
    }
    if (acl.object.find_first_of("\r\n") != std::string::npos) {
      Fail(acl.object, "a line end in the path; not saved");
      status = std::max(status, kExitRefused);
      continue;
    }
    read.push_back(std::move(acl));
  }
  *acls = std::move(read);
  return status;
}

}  // namespace

int SaveTrees(const std::string& file, const std::vector<std::string>& starts) {
  int status = kExitOk;
  std::vector<SavedAcl> acls;
  for (const std::string& given : starts) {
    std::string object;
    if (!ObjectPath(given, &object)) {
      status = std::max(status, kExitRefused);
      continue;
    }
    if (platform::GetFileAttributes(object.c_str()) == platform::kInvalidAttributes) {
      Fail(object, platform::ErrorText(platform::LastError()));
      status = std::max(status, kExitRefused);
      continue;
    }
    status = std::max(status, FindAcls(object, &acls));
  }
  // Starts inside one another find the same ACLs.
  acltool::SortArchive(&acls);
  std::set<std::pair<int, std::string>> seen;
  std::erase_if(acls, [&](const SavedAcl& acl) { return !seen.insert({acl.kind, acl.object}).second; });
  status = std::max(status, ReadLines(&acls));
  if (status == kExitError) {
    fprintf(stderr, "aclset: %s not written\n", file.c_str());
    return status;
  }

  std::string text = acltool::FormatArchive(acls);
  if (file == "-") {
    fwrite(text.data(), 1, text.size(), stdout);
    return status;
  }
  if (!platform::ReplaceFile(file.c_str(), text.data(), text.size())) {
    Fail(file, platform::ErrorText(platform::LastError()));
    return kExitError;
  }
  printf("saved %zu ACLs to %s\n", acls.size(), file.c_str());
  return status;
}

namespace {

// Every record checked before anything is written: a path of the
// installation for an object that is no ACL file, lines the editor's reader
// takes without a word, no object and kind twice.
bool CheckArchive(const std::string& file, std::vector<SavedAcl>* acls) {
  bool good = true;
  std::set<std::pair<int, std::string>> seen;
  for (SavedAcl& acl : *acls) {
    std::string where = file + ":" + std::to_string(acl.lineNumber);
    if (acl.object[0] != '/' && !platform::IsDrivePath(acl.object.c_str())) {
      Fail(where, acl.object + ": not a full path");
      good = false;
      continue;
    }
    char normal[platform::kMaxPath];
    platform::Status s = platform::NormalizePath(acl.object.c_str(), normal, sizeof normal);
    if (s != platform::kOk || !platform::IsDrivePath(normal)) {
      Fail(where, acl.object + ": " +
                      (s != platform::kOk ? platform::ErrorText(s)
                                          : std::string("not below a drive of this installation (VANTORIA_PREFIX)")));
      good = false;
      continue;
    }
    std::string object = normal;
    if (IsAclArtifactPath(object.c_str())) {
      Fail(where, object + ": is an access control file or directory itself");
      good = false;
      continue;
    }
    acl.object = object;
    if (!seen.insert({acl.kind, object}).second) {
      Fail(where, object + ": its " + AclKindDisplayName(acl.kind) + " is saved twice");
      good = false;
    }
    std::vector<std::string> display;
    std::vector<acltool::LineProblem> problems;
    if (!acltool::CheckLines(acl.lines, where + ": " + object + ": line", &display, &problems)) {
      PrintProblems(problems);
      good = false;
    }
    acl.lines = std::move(display);
  }
  return good;
}

}  // namespace

int RestoreFile(const std::string& file, bool dryRun) {
  std::string text;
  std::string path = file == "-" ? "/dev/stdin" : file;
  if (!platform::ReadWholeFile(path.c_str(), &text)) {
    Fail(file, platform::ErrorText(platform::LastError()));
    return kExitError;
  }
  std::vector<SavedAcl> acls;
  std::string error;
  if (!acltool::ParseArchive(text, file, &acls, &error)) {
    fprintf(stderr, "aclset: %s\n", error.c_str());
    return kExitError;
  }
  if (!CheckArchive(file, &acls)) {
    fprintf(stderr, "aclset: %s: nothing restored\n", file.c_str());
    return kExitRefused;
  }

  Session session;
  session.dryRun = dryRun;
  const SavedAcl* current = nullptr;
  session.compute = [&](const editor::MergeRequest&) { return current->lines; };
  editor::SaveHooks hooks = session.Hooks();
  long missing = 0;
  for (const SavedAcl& acl : acls) {
    uint32_t attributes = platform::GetFileAttributes(acl.object.c_str());
    if (attributes == platform::kInvalidAttributes) {
      platform::Status s = platform::LastError();
      bool gone = s == platform::kFileNotFound || s == platform::kPathNotFound;
      Fail(acl.object, (gone ? std::string("no longer exists") : platform::ErrorText(s)) + "; its " +
                           AclKindDisplayName(acl.kind) + " is not restored");
      ++missing;
      session.Raise(kExitRefused);
      continue;
    }
    bool directory = (attributes & platform::kAttrDirectory) != 0;
    if (directory != (acl.kind != kAclFile)) {
      Fail(acl.object, std::string("is now a ") + (directory ? "directory" : "file") + "; its " +
                           AclKindDisplayName(acl.kind) + " is not restored");
      ++missing;
      session.Raise(kExitRefused);
      continue;
    }
    current = &acl;
    editor::SaveOptions options;
    options.kindKnown = true;
    options.placement = editor::PlacementMode::Replace;
    int result = editor::SaveAclLines(acl.object.c_str(), acl.kind, acl.lines, options, hooks);
    session.Raise(SaveResultStatus(result));
    if (result != 0) break;  // a system error stops the restore
  }
  session.Finish();
  printf("%s%ld ACLs %s, %ld unchanged, %ld not restored\n", dryRun ? "# " : "", session.written,
         dryRun ? "to write" : "restored", session.unchanged, missing);
  return session.status;
}

}  // namespace aclset
