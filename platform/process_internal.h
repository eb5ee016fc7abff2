// Internal to platform/: the one way a program is started, for the calls
// that start one (CreateProcess, StartService).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

// Starts `program` (a native path) with `args` (the first is its name) and
// the caller's environment, never through a shell. No descriptor of the
// caller's crosses over but standard input, output and error, which read
// and write the null device with `nullStdio`. `newSession`: in a session
// of its own, away from the caller's terminal and its signals. `directory`
// empty: the caller's. False with LastError (193, 5, 2, ...).
bool SpawnProgram(const std::string& program, std::vector<std::string> args, bool nullStdio,
                  bool newSession, const std::string& directory, pid_t* pid);

// A handle for a child started by SpawnProgram, for WaitForProcess and
// CloseProcessHandle.
ProcessHandle AdoptChild(pid_t pid);

}  // namespace platform
