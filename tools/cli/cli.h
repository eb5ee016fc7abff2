// The conventions every command-line program of the tool set keeps, in one
// place so that they cannot drift apart:
//   - --help prints the usage to standard output, --version the build's
//     version; both exit 0 and touch nothing.
//   - A usage error is "PROGRAM: message" and "Try 'PROGRAM --help'." on
//     standard error, with the program's documented usage status.
//   - "--" ends the options; an argument that begins with "-" before it is
//     an option, never an operand ("-" alone is an operand).
//   - A path typed by the user goes through platform::NormalizePath, so a
//     relative one is taken from the working directory.
//   - A program that only reads, or that changes what an installation
//     holds (its realms, its service), refuses a prefix without an
//     installation and creates nothing there; only the registry tool, which
//     writes registries from scratch, says when it creates a new one.
//   - Every program refuses a prefix another user controls (exit 2).
//
// A program adopts them so:
//   const cli::Program kProgram = {"regtool", kUsage, 2};
//   int main(int argc, char** argv) {
//     if (int status; cli::StandardOptions(kProgram, argc, argv, &status)) return status;
//     for (cli::Args args(argc, argv); args.Next();) {
//       if (args.Is("--cost")) { const char* v = args.Value(); ... }
//       else if (args.IsOption()) return cli::UnknownOption(kProgram, args.arg());
//       else operands.push_back(args.arg());
//     }
//     if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
//     ...
//   }
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace cli {

struct Program {
  const char* name;   // as the user types it ("regtool", "cmd.exe")
  const char* usage;  // the --help text, ending with a line break
  int usageStatus;    // the exit status of a usage error (2 for most)
};

// The exit status of a read-only program refused a prefix without an
// installation (where 2 means something else, the program names its own).
constexpr int kExitNoInstallation = 2;

// The build's version, "1.2.0".
const char* Version();

// Handles --help and --version anywhere before "--": prints the usage or
// "PROGRAM (Vantoria) VERSION" to standard output, sets *status to 0 (1
// when standard output cannot be written) and returns true. Without them it
// checks that the prefix may be trusted (TrustPrefix) and returns true with
// *status 2 when it may not; false otherwise, when the program goes on.
// Call it first, before the installation is touched. `out` is for hosts
// that run in-process under a test.
bool StandardOptions(const Program& program, int argc, char** argv, int* status,
                     FILE* out = stdout);

// The exit status of every program refused an untrusted prefix.
constexpr int kExitUntrustedPrefix = 2;
// A prefix, drives, run folder or registry that another user controls is
// refused before anything of it is used (platform::CheckPrefixTrust):
// "PROGRAM: refusing the installation at PREFIX: PATH is owned by USER ..."
// on standard error, *status kExitUntrustedPrefix, false.
// VANTORIA_ALLOW_SHARED_PREFIX=1 lets a prefix a group shares through.
bool TrustPrefix(const Program& program, int* status);

// Prints "PROGRAM: message" and the hint line to standard error; returns the
// program's usage status.
int UsageError(const Program& program, const std::string& message);
// "unknown option ARG".
int UnknownOption(const Program& program, const char* arg);

// Walks the arguments after the program name. "--" is consumed and makes
// every later argument an operand.
class Args {
 public:
  Args(int argc, char** argv) : argc_(argc), argv_(argv) {}
  // Moves to the next argument; false after the last.
  bool Next();
  const char* arg() const { return argv_[index_]; }
  // An argument before "--" that begins with "-" and is not "-" alone.
  bool IsOption() const;
  // True once "--" has been passed.
  bool EndedOptions() const { return operandsOnly_; }
  // This option, given as NAME, or NAME=VALUE for a long one.
  bool Is(const char* name) const;
  // The current option's value: the text after "=", else the next argument
  // (which is consumed). Null when there is none.
  const char* Value();

 private:
  int argc_;
  char** argv_;
  int index_ = 0;
  bool operandsOnly_ = false;
};

// A path as typed, in the one form platform::NormalizePath gives (drive form
// below a drive, native elsewhere, relative ones from the working
// directory). On failure prints "PROGRAM: TYPED: reason" and returns false.
bool TypedPath(const Program& program, const char* typed, std::string* path);

// For a program that only reads, or changes an installation it must not
// make (a mistyped prefix would otherwise become a second installation):
// true when the prefix holds an installation, else prints "PROGRAM: no
// Vantoria installation at PREFIX (set VANTORIA_PREFIX, or install with
// setup)" and returns false. Nothing is created either way.
bool RequireInstallation(const Program& program);

// For a program about to write the registry: when the prefix has none yet,
// says on standard error that a new one is being created there.
void AnnounceNewRegistry(const Program& program);

}  // namespace cli
