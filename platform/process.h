// Processes: starting a program by its Windows command line, waiting for
// it, and sleeping.
//
// A command line is split by the Windows rules: blanks and tabs separate
// arguments; double quotes group (a quote inside is written \" or, inside
// quotes, ""); backslashes are literal unless they come before a quote
// (2n backslashes and a quote give n backslashes and a grouping quote,
// 2n+1 give n backslashes and a literal quote). The program (the first
// argument) ends at the first blank outside quotes and keeps its
// backslashes.
//
// Where a program is looked for:
//  - a path (drive form "C:\bin\x.exe", or native with a slash) is used as
//    it is;
//  - a bare name is looked for in the prefix's system directory
//    C:\WINNT\system32 as the original does: with ".EXE" appended when the
//    name has no extension, then as given, each without regard to case;
//    then on PATH as given and in lower case (Unix programs have no
//    extension).
// The program is started with the argument vector, never through a shell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Splits `commandLine` by the rules above; an empty line gives no argument.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// The native file that would be started for the program `name`. 0, or 2
// when there is none, 5 when it is there but may not be run, 87 for an
// empty name.
Status FindProgram(const char* name, std::string* native);

// A wait that ended before what it waited for.
constexpr Status kWaitTimeout = 258;

struct ProcessState;
using ProcessHandle = ProcessState*;

// How the new process starts. The original's start-up record, reduced to
// what its callers set.
struct StartupInfo {
  uint32_t flags = 0;       // kStartfUseShowWindow: showWindow is meant
  uint16_t showWindow = 0;  // kSwShowDefault, ...
};
constexpr uint32_t kStartfUseShowWindow = 0x1;
constexpr uint16_t kSwHide = 0;
constexpr uint16_t kSwShowNormal = 1;
constexpr uint16_t kSwShowDefault = 10;

struct ProcessInformation {
  ProcessHandle process = nullptr;  // for WaitForProcess; release with CloseProcessHandle
  uint32_t processId = 0;
};

// Starts a program. `applicationName`, when given, names the program (found
// as above) and `commandLine` is then its whole command line, first argument
// included; when null the program is the command line's first argument.
// `inheritHandles` false: the new process gets no handle of the caller's
// (standard input, output and error read and write the null device);
// true: it shares the caller's standard input, output and error. No other
// descriptor crosses over either way. `currentDirectory` null: the
// caller's. The environment is the caller's (VANTORIA_PREFIX included).
// False with LastError: 2 no such program, 5 it may not be run, 193 it is
// not a program, 87 an empty command line, 3 a current directory that does
// not exist.
bool CreateProcess(const char* applicationName, const char* commandLine, bool inheritHandles,
                   const char* currentDirectory, const StartupInfo* startup,
                   ProcessInformation* info);

// Waits up to timeoutMs (-1: no limit) for the process to end. 0 with its
// exit code in *exitCode (128 + the signal for one killed by a signal);
// 258 when it still runs; 6 for a bad handle.
Status WaitForProcess(ProcessHandle process, int timeoutMs, uint32_t* exitCode);

// Releases the handle. A process still running goes on; it is reaped when
// it ends, so it never lingers as a zombie.
void CloseProcessHandle(ProcessHandle process);

// The running program's own file, in the form to show (drive form when it
// lies on a drive). Copies at most size-1 bytes; returns the full length,
// so a result >= size means it did not fit; 0 with LastError on failure.
uint32_t GetOwnProgramPath(char* out, uint32_t size);

// Suspends the calling thread for `milliseconds`.
void Sleep(uint32_t milliseconds);

namespace process_testing {
// Sleep calls `hook` instead of sleeping until called again with null, so
// tests that wait on a service's hints need no real time.
using SleepHook = void (*)(uint32_t milliseconds, void* context);
void SetSleepHook(SleepHook hook, void* context);
}  // namespace process_testing

}  // namespace platform
