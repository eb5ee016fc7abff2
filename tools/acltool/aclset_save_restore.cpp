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
#include "include/nocase.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/acltool/acl_lines.h"
#include "tools/acltool/acl_save_format.h"
#include "tools/acltool/aclset.h"

namespace aclset {
namespace {

using acltool::SavedAcl;

// The records of the ACLs and marks found below one start.
int FindAcls(const std::string& object, std::vector<SavedAcl>* acls) {
  FindOptions options;  // every kind, every subdirectory
  int status = kExitOk;
  FindReport report;
  report.markFound = [&](const char* directory) { acls->push_back({acltool::kNoBrowseRecord, directory, {}}); };
  // A save that lacks what it could not read would restore as less.
  report.unreadable = [&](const char* directory, platform::Status why) {
    Fail(directory, "cannot be read (" + platform::ErrorText(why) + "); its ACLs cannot be saved");
    status = kExitError;
  };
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
    if (acl.kind == acltool::kNoBrowseRecord) {
      if (acl.object.find_first_of("\r\n") == std::string::npos) read.push_back(std::move(acl));
      continue;
    }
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
  size_t marks = std::count_if(acls.begin(), acls.end(),
                               [](const SavedAcl& acl) { return acl.kind == acltool::kNoBrowseRecord; });
  printf("saved %zu ACLs and %zu NOBROWSE marks to %s\n", acls.size() - marks, marks, file.c_str());
  return status;
}

namespace {

// "Browse Access Control", or "NOBROWSE mark".
std::string What(int kind) {
  return kind == acltool::kNoBrowseRecord ? std::string("NOBROWSE mark") : AclKindDisplayName(kind);
}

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
      Fail(where, object + ": its " + What(acl.kind) + " is saved twice");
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

// Why a record may not be restored onto the object as it is now (empty
// when it may): what --kind refuses, and an object that changed its kind.
std::string RefusedHere(const SavedAcl& acl, uint32_t attributes, bool* registryWarned) {
  bool directory = (attributes & platform::kAttrDirectory) != 0;
  bool wantsDirectory = acl.kind != kAclFile;
  if (directory != wantsDirectory) return std::string("is now a ") + (directory ? "directory" : "file");
  if (acl.kind == kAclFile) {
    const char* slash = strrchr(acl.object.c_str(), '\\');
    if (IsNoBrowseMarkName(slash ? slash + 1 : acl.object.c_str())) return "is the NOBROWSE mark";
    return "";
  }
  if (acl.kind != acltool::kNoBrowseRecord && !MayCarry(acl.object.c_str(), acl.kind, registryWarned))
    return std::string("cannot carry a ") + AclKindDisplayName(acl.kind) + " (" + WhyNotOffered(acl.kind) + ")";
  return "";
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
  // A file that reads as the record did when it was saved is left as it is
  // (the reader puts its Redirect-to and Security-File lines first, so the
  // lines the restore writes read back in another order).
  session.compute = [&](const editor::MergeRequest& at) {
    if (at.oldExists && *at.oldLines == acltool::ReadBackOrder(current->lines)) return *at.oldLines;
    return current->lines;
  };
  editor::SaveHooks hooks = session.Hooks();
  Session marks;
  marks.dryRun = dryRun;
  marks.changesAcl = false;
  marks.browseOption = editor::kBrowseDisable;
  editor::SaveHooks markHooks = marks.Hooks();
  long missing = 0, marksMissing = 0;
  bool registryWarned = false;
  bool stopped = false;
  for (const SavedAcl& acl : acls) {
    bool mark = acl.kind == acltool::kNoBrowseRecord;
    long& notDone = mark ? marksMissing : missing;
    if (stopped) {
      ++notDone;
      continue;
    }
    uint32_t attributes = platform::GetFileAttributes(acl.object.c_str());
    std::string refused;
    if (attributes == platform::kInvalidAttributes) {
      platform::Status s = platform::LastError();
      bool gone = s == platform::kFileNotFound || s == platform::kPathNotFound;
      refused = gone ? std::string("no longer exists") : platform::ErrorText(s);
    } else {
      refused = RefusedHere(acl, attributes, &registryWarned);
    }
    if (!refused.empty()) {
      Fail(acl.object, refused + "; its " + What(acl.kind) + " is not restored");
      ++notDone;
      session.Raise(kExitRefused);
      continue;
    }
    editor::SaveOptions options;
    int result;
    if (mark) {
      options.browseOption = dryRun ? editor::kBrowseKeep : editor::kBrowseDisable;
      result = editor::SaveAclLines(acl.object.c_str(), -1, {}, options, markHooks);
      marks.Finish();
    } else {
      current = &acl;
      long done = session.written + session.unchanged;
      options.kindKnown = true;
      options.placement = editor::PlacementMode::Replace;
      result = editor::SaveAclLines(acl.object.c_str(), acl.kind, acl.lines, options, hooks);
      // Counted as what became of it: written, unchanged, or not restored.
      if (session.written + session.unchanged == done) ++missing;
      session.pending.clear();
    }
    session.Raise(SaveResultStatus(result));
    // A system error stops the restore; what is left is not restored.
    if (result != 0) stopped = true;
  }
  session.Finish();
  session.Raise(marks.status);
  printf("%s%ld ACLs %s, %ld unchanged, %ld not restored\n", dryRun ? "# " : "", session.written,
         dryRun ? "to write" : "restored", session.unchanged, missing);
  long markRecords = std::count_if(acls.begin(), acls.end(),
                                   [](const SavedAcl& acl) { return acl.kind == acltool::kNoBrowseRecord; });
  if (markRecords > 0) {
    printf("%s%ld NOBROWSE marks %s, %ld present, %ld not restored\n", dryRun ? "# " : "", marks.marksMade,
           dryRun ? "to make" : "restored", marks.marksPresent, marksMissing + marks.marksFailed);
  }
  return session.status;
}

}  // namespace aclset
