// Test support: a fresh prefix per test, registry fixtures as .reg text, and
// running the project's programs.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A new empty prefix in a temporary directory, with the drive C: skeleton
// and an empty registry, made current for this process (and its children)
// for the object's life; removed afterwards unless VANTORIA_KEEP_PREFIX is
// set.
class TempPrefix {
 public:
  TempPrefix();
  ~TempPrefix();
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  const std::string& dir() const { return dir_; }
  // Native folder of drive C: and of any path below it ("www\\a.htm").
  std::string DriveC(const std::string& below = "") const;
  // Imports a REGEDIT4 snippet; a leading "REGEDIT4" line is added when
  // missing. Fails the current test on a malformed snippet.
  void Reg(const std::string& snippet) const;
  // Creates a native file with the given bytes (folders on the way too).
  void WriteFile(const std::string& native, const std::string& bytes) const;
  std::string ReadFile(const std::string& native) const;

 private:
  std::string dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

struct RunResult {
  int status = -1;   // exit status, or 128+signal
  std::string out;
  std::string err;
};

// Path of one of the project's built programs or modules.
std::string BinPath(const std::string& name);

// Runs a built program (name looked up in VANTORIA_BIN) with arguments and
// optional standard input; no shell.
RunResult RunProgram(const std::string& name, const std::vector<std::string>& args,
                     const std::string& input = "");

// Copies the stand-in authentication modules (vt_*.dll, built beside the
// tests) into the prefix's system directory, where a realm's bare module
// name is found by the tools as in an installation.
void InstallTestModules(const TempPrefix& prefix);

// The installation before its counters are loaded: the service's
// Performance key, the system's last counter and help numbers, and the
// counter definition files in the system directory, ready for lodctr.
void StageCounterLoad(const TempPrefix& prefix);

}  // namespace testsupport
