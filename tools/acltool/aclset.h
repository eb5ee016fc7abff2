// aclset: changes, saves and restores ACLs from the command line through
// the Access Control Editor's own save, so that both write the same files.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "editor/save_acl.h"
#include "tools/acltool/acl_lines.h"
#include "tools/cli/cli.h"
#include "tools/cli/take_effect.h"

namespace aclset {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;  // a line or object refused, or a warning on the way
constexpr int kExitError = 2;    // bad usage or a system error

extern const cli::Program kProgram;

void Fail(const std::string& subject, const std::string& text);

// What this run's changes need to reach the running server: the server
// keeps the File and Browse ACLs it has read until a Flush; other ACLs and
// new files it reads at the next request.
extern cli::Effect g_changeEffect;
void NoteChange(int kind, bool replacedOld);
// After a run's changes: `status`, raised to kExitError when --flush was
// asked for and could not be sent.
int EndChange(int status, bool dryRun, bool flush);

// An object typed by the user, in drive form ("C:\www"); a relative path is
// taken from the working directory. False after the message when it is not
// below a drive of the installation.
bool ObjectPath(const std::string& given, std::string* object);
void PrintProblems(const std::vector<acltool::LineProblem>& problems);

// One run of the editor's save with the tool's answers: every new content
// comes from `compute`, is compared with the old one, and is written (or
// with dryRun printed). Each file's line ("written ...", "removed ...") and
// count is given once the save knows what became of it.
struct Session {
  bool dryRun = false;
  bool changesAcl = true;     // false: only the browsing marks change
  bool removeEmpty = false;   // an ACL left without lines is removed, not written empty
  int browseOption = editor::kBrowseKeep;  // what was asked (a dry run gives the save Keep)
  std::function<std::vector<std::string>(const editor::MergeRequest&)> compute;
  std::function<int(const char* directory)> chooseKind;  // may be empty (kind known)

  int status = kExitOk;
  long written = 0, removed = 0, unchanged = 0;
  long failed = 0;  // ACL files that were to be written or removed and were not
  long marksMade = 0, marksPresent = 0, marksFailed = 0;  // NOBROWSE marks asked for (--browsing off)

  void Raise(int exitStatus) {
    if (exitStatus > status) status = exitStatus;
  }
  editor::SaveHooks Hooks();
  // After the save: the last browsing mark's report.
  void Finish();

  // Internal state of the hooks.
  struct Pending {
    std::string aclPath;
    std::string report;  // the line once it is done
    bool removal = false;
    int kind = 0;            // of the ACL, and whether it replaced one: what
    bool oldExists = false;  // makes the change take effect
  };
  std::deque<Pending> pending;  // handed to the save, in order, outcome not yet known
  std::string markPath;
  bool markBefore = false;
  bool markPending = false;
  void FlushMark();
  void Done(const char* aclPath, bool removal, platform::Status result);
};

// The save core's result as an exit status (its messages are out already).
int SaveResultStatus(int result);

// What to change. Deletions come first, then the lines added, in one write.
struct ChangeRequest {
  bool remove = false;                    // --remove: the whole ACL
  bool setFrom = false;                   // `lines` are --set-from's
  std::vector<std::string> lines;         // --add or --set-from: checked, display form
  std::vector<std::string> deleteLines;   // --delete LINE: checked, display form
  std::vector<std::string> deleteUsers;   // --delete --user NAME: every entry of the user
  std::vector<std::string> deleteGroups;  // --delete --group NAME
  int kind = -1;                   // -1: file for a file, browse for a directory
  editor::PlacementMode placement = editor::PlacementMode::Append;
  bool subdirectories = false;
  bool files = false;
  bool followLinks = true;         // --no-follow: links to directories are not walked
  bool dryRun = false;
  int browseOption = editor::kBrowseKeep;

  bool Adds() const { return setFrom || !lines.empty(); }
  bool Deletes() const { return !deleteLines.empty() || !deleteUsers.empty() || !deleteGroups.empty(); }
  bool ChangesAcl() const { return remove || Adds() || Deletes(); }
};

// Says on standard error which lines name a realm, user or group that does
// not exist (as warnings, or with `strict` as refusals); their number.
int CheckNames(const std::vector<std::string>& lines, bool strict);

// Changes each object (and what its propagation reaches); the exit status.
int ChangeObjects(const ChangeRequest& request, const std::vector<std::string>& objects);

// Whether the directory may carry `kind`, as the ACL type dialog offers it
// (a warning, once, when the registry cannot be read); and the reason shown
// when it may not.
bool MayCarry(const char* directory, int kind, bool* registryWarned);
const char* WhyNotOffered(int kind);

// --save and --restore.
int SaveTrees(const std::string& file, const std::vector<std::string>& starts);
int RestoreFile(const std::string& file, bool dryRun);

}  // namespace aclset
