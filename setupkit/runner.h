// Where an installer's dialogs are shown: in the terminal for a person, or
// answered from a script for an unattended installation. The installer's
// sequence runs inside, on the thread of the renderer.
#pragma once
#include <functional>
#include <string>

namespace setupkit {

struct RunnerOptions {
  std::string programName = "setup";
  // Unattended: the answer script's text (ui/answer_script.h); every
  // dialog and message box is also written to standard error as it is
  // answered.
  bool unattended = false;
  std::string answers;
  std::string answersSource;  // for error messages
};

// Runs `sequence` and returns its result; 2 when the answers cannot be
// parsed or no terminal is there for a person (the reason on standard
// error). Unanswered dialogs and boxes of an unattended run take their
// defaults and are reported on standard error.
int RunInstaller(const RunnerOptions& options, const std::function<int()>& sequence);

}  // namespace setupkit
