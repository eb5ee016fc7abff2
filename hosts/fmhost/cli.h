// The fmhost program: the File Manager host without a screen. It runs one
// extension command on a selection given on the command line and answers
// the dialogs the command opens from an answer script, printing every
// dialog, message box and help request on standard output.
#pragma once
#include <cstdio>

namespace fmhost {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitNoExtension = 1;  // nothing loaded, or the one asked for is not
constexpr int kExitUsage = 2;        // bad arguments, unreadable answer script, bad path
constexpr int kExitUnanswered = 3;   // the run did not go as the answer script said

int RunFmHost(int argc, char** argv, FILE* out, FILE* err);

}  // namespace fmhost
