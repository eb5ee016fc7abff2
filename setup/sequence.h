// The installer's main sequence, from the welcome to the completion.
#pragma once
#include <string>

namespace setup {

struct SetupOptions {
  std::string commandLine;
  // The folder SETUP.EXE and setup.inf are in (drive or native form, with
  // its separator); empty: the running program's own.
  std::string sourceDirectory;
};

// Runs the whole installation on the renderer in use and returns the
// process's exit status: 0 when it completed or the user confirmed Exit,
// non-zero when it failed (FatalExit) or could not start.
int RunSetup(const SetupOptions& options);

// Exit statuses.
constexpr int kSetupCompleted = 0;
constexpr int kSetupFailed = 1;

}  // namespace setup
