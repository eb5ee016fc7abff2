// SETUP.EXE: installs Vantoria from the folder it runs from.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "setup/sequence.h"
#include "setupkit/runner.h"
#include "tools/cli/cli.h"

namespace {

const char kUsage[] =
    "Usage: SETUP.EXE [OPTIONS]\n"
    "Installs the Vantoria web server from the folder SETUP.EXE and setup.inf are\n"
    "in, into the installation of VANTORIA_PREFIX: the programs into the system\n"
    "directory, the documents and samples into the destination directory, the\n"
    "service, its configuration, the counters and the File Manager extension.\n"
    "\n"
    "Without options Setup asks in the terminal. With any of the options below\n"
    "it runs unattended: every dialog is answered, and what it shows is written\n"
    "to standard error.\n"
    "\n"
    "  --answers FILE        answer the dialogs from an answer script (the format\n"
    "                        of the editor's one-shot runs; dialogs by number,\n"
    "                        as `dialog #300`)\n"
    "  --destination DIR     the destination directory, a drive path (C:\\www)\n"
    "  --mode MODE           when Vantoria is installed already: keep (the\n"
    "                        configuration and the documents), reset (the\n"
    "                        configuration to the defaults), samples (reinstall\n"
    "                        the sample files), reset-samples (both); default keep\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Exit status: 0 installed, or left at the user's request; 1 the installation\n"
    "failed; 2 wrong usage.\n";

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The answers of an unattended installation with the common options: go on
// everywhere, leave when programs must be closed or at the end.
std::string ScriptFor(const std::string& mode, const std::string& destination) {
  bool reset = mode == "reset" || mode == "reset-samples";
  bool samples = mode == "samples" || mode == "reset-samples";
  std::string s;
  s += "dialog #100\n  click 1\n";
  s += "dialog #112\n  check 201 " + std::string(reset ? "1" : "0") + "\n  check 202 " +
       (samples ? "1" : "0") + "\n  click 1\n";
  if (!destination.empty()) s += "dialog #300\n  set 301 " + Quoted(destination) + "\n  click 1\n";
  else s += "dialog #300\n  click 1\n";
  s += "dialog #119\n  click 4\ndialog #200\n  click 4\n";
  s += "dialog #500\n  wait\n";
  s += "dialog #105\n  click 4\n";
  s += "dialog #400\n  click 1\n";
  return s;
}

const cli::Program kProgram = {"SETUP.EXE", kUsage, 2};

int Usage(const char* problem) { return cli::UsageError(kProgram, problem); }

}  // namespace

int main(int argc, char** argv) {
  setupkit::RunnerOptions runner;
  runner.programName = "setup";
  std::string answersFile, mode, destination;
  bool haveMode = false;
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.Is("--answers")) {
      const char* file = args.Value();
      if (!file || !*file) return Usage("--answers needs a file");
      if (!cli::TypedPath(kProgram, file, &answersFile)) return 2;
    } else if (args.Is("--destination")) {
      const char* dir = args.Value();
      if (!dir || !*dir) return Usage("--destination needs a directory");
      destination = dir;
    } else if (args.Is("--mode")) {
      const char* value = args.Value();
      mode = value ? value : "";
      if (mode != "keep" && mode != "reset" && mode != "samples" && mode != "reset-samples")
        return Usage("--mode takes keep, reset, samples or reset-samples");
      haveMode = true;
    } else if (args.IsOption()) {
      return cli::UnknownOption(kProgram, args.arg());
    } else {
      return Usage(("unexpected argument \"" + std::string(args.arg()) + "\"").c_str());
    }
  }
  if (!answersFile.empty() && (haveMode || !destination.empty())) {
    return Usage("--answers goes alone (the script answers every dialog)");
  }
  if (!answersFile.empty()) {
    if (!platform::ReadWholeFile(answersFile.c_str(), &runner.answers)) {
      fprintf(stderr, "setup: cannot read %s: %s\n", answersFile.c_str(),
              platform::ErrorText(platform::LastError()).c_str());
      return 2;
    }
    runner.unattended = true;
    runner.answersSource = answersFile;
  } else if (haveMode || !destination.empty()) {
    runner.answers = ScriptFor(haveMode ? mode : "keep", destination);
    runner.unattended = true;
    runner.answersSource = "the options";
  }
  setup::SetupOptions options;
  for (int i = 0; i < argc; ++i) options.commandLine += std::string(i ? " " : "") + argv[i];
  return setupkit::RunInstaller(runner, [&] { return setup::RunSetup(options); });
}
