// aclset: changes, saves and restores ACLs from the command line through
// the Access Control Editor's own save, so that both write the same files.
#pragma once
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
// with dryRun printed) and reported.
struct Session {
  bool dryRun = false;
  bool changesAcl = true;     // false: only the browsing marks change
  bool removeEmpty = false;   // an ACL left without lines is removed, not written empty
  int browseOption = editor::kBrowseKeep;  // what was asked (a dry run gives the save Keep)
  std::function<std::vector<std::string>(const editor::MergeRequest&)> compute;
  std::function<int(const char* directory)> chooseKind;  // may be empty (kind known)

  int status = kExitOk;
  long written = 0, removed = 0, unchanged = 0;

  void Raise(int exitStatus) {
    if (exitStatus > status) status = exitStatus;
  }
  editor::SaveHooks Hooks();
  // After the save: the last browsing mark's report.
  void Finish();

  // Internal state of the hooks.
  std::string pending;  // the report of the file being written
  bool pendingRemoval = false;
  std::string markPath;
  bool markBefore = false;
  bool markPending = false;
  void FlushMark();
};

// The save core's result as an exit status (its messages are out already).
int SaveResultStatus(int result);

struct ChangeRequest {
  enum class Operation { None, Add, Delete, SetFrom, Remove } operation = Operation::None;
  std::vector<std::string> lines;  // checked, display form
  int kind = -1;                   // -1: file for a file, browse for a directory
  editor::PlacementMode placement = editor::PlacementMode::Append;
  bool subdirectories = false;
  bool files = false;
  bool dryRun = false;
  int browseOption = editor::kBrowseKeep;
};

// Says on standard error which lines name a realm, user or group that does
// not exist (as warnings, or with `strict` as refusals); their number.
int CheckNames(const std::vector<std::string>& lines, bool strict);

// Changes each object (and what its propagation reaches); the exit status.
int ChangeObjects(const ChangeRequest& request, const std::vector<std::string>& objects);

// --save and --restore.
int SaveTrees(const std::string& file, const std::vector<std::string>& starts);
int RestoreFile(const std::string& file, bool dryRun);

}  // namespace aclset
