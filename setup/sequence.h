// The installer's main sequence, from the welcome to the completion.
#pragma once
#include <string>

namespace setup {

struct SetupOptions {
  std::string commandLine;
  // The folder SETUP.EXE and setup.inf are in (drive or native form, with
  // its separator); empty: the running program's own.
  std::string sourceDirectory;
  // No one is there: the answers come from a script or the options.
  // Programs that must be closed end the run (after waiting up to
  // waitForProgramsSeconds for them) instead of asking.
  bool unattended = false;
  int waitForProgramsSeconds = 0;
};

// Runs the whole installation on the renderer in use and returns the
// process's exit status (below). Each run appends what it did to
// <prefix>/setup.log.
int RunSetup(const SetupOptions& options);

// Exit statuses.
constexpr int kSetupCompleted = 0;  // installed, or left with Exit confirmed
constexpr int kSetupFailed = 1;     // the fatal-error dialog; another Setup still ran
constexpr int kSetupUnanswered = 2;  // an unattended run met a dialog its answers do not cover
constexpr int kSetupProgramsRunning = 3;  // unattended: programs that must be closed still ran

}  // namespace setup
