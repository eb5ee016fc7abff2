// What Setup keeps between its runs, in <prefix>/setup-state (mode 0600:
// it may hold an export of the service's keys, password hashes included):
//  - the destination of the last installation that finished, the default
//    of a later unattended run that names none;
//  - while a run has not finished (killed, failed, or left with Exit after
//    it changed something): when it began, whether it stopped the running
//    service, and the export of the service's keys taken before it changed
//    them. The next run finishes it: it starts the service again at its
//    end, and keeps that export, not its own half-done state, as
//    setup-previous.reg.
#pragma once
#include <string>

namespace setup {

constexpr char kStateFile[] = "setup-state";
// What the service's keys held before the last finished run, in the
// prefix, for `vantconfig --diff`.
constexpr char kSnapshotFile[] = "setup-previous.reg";

// Both in the prefix, where the uninstaller finds them too.
std::string StateFilePath();
std::string SnapshotFilePath();

struct RunState {
  std::string destination;      // with its trailing backslash; "" unknown
  std::string unfinishedSince;  // when the unfinished run began; "" none
  bool serviceWasRunning = false;
  bool haveSnapshot = false;  // taken; empty when the keys did not exist
  std::string snapshot;
};

// The state as the last run left it (an empty one when there is none). False
// when the file exists but cannot be read or is not a state file; *state is
// then empty and *problem says why.
bool LoadRunState(RunState* state, std::string* problem = nullptr);
// Replaces the file at once. False with LastError.
bool SaveRunState(const RunState& state);

// Records that a run has begun changing things (keeping the time an
// earlier unfinished run began: this run finishes it) and saves the state.
// False with LastError when it cannot be saved.
bool RecordRun(RunState* state);
// Takes the export of the service's keys for this run unless the
// unfinished run it finishes took one already, and saves.
void KeepSnapshotForThisRun();
// The run finished: the export becomes setup-previous.reg (when the keys
// existed before), the destination is remembered, the rest forgotten.
void FinishRun(const std::string& destination);

}  // namespace setup
