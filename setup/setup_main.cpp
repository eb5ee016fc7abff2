// SETUP.EXE: installs Vantoria from the folder it runs from.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "platform/prefix.h"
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
    "Without options Setup asks in the terminal. With --answers, --destination or\n"
    "--mode it runs unattended: every dialog is answered, and what it shows is\n"
    "written to standard error.\n"
    "\n"
    "  --answers FILE        answer the dialogs from an answer script (the format\n"
    "                        of the editor's one-shot runs; dialogs by number,\n"
    "                        as `dialog #300`)\n"
    "  --destination DIR     the destination directory, a drive path (C:\\www)\n"
    "  --mode MODE           when Vantoria is installed already: keep (the\n"
    "                        configuration and the documents), reset (the\n"
    "                        configuration to the defaults), samples (reinstall\n"
    "                        the sample files), reset-samples (both); default keep\n"
    "  --wait-for-programs SECONDS\n"
    "                        unattended: wait this long for File Manager, Control\n"
    "                        Panel, Performance Monitor and the configuration\n"
    "                        applet to be closed (default 0)\n"
    "  --wait-for-setup SECONDS\n"
    "                        wait this long for another Setup running on the same\n"
    "                        installation to end (default 600)\n"
    "  --help                show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "Without --destination over an installation, Setup installs where Vantoria is\n"
    "installed. An unattended run never waits for a person: a dialog the options or\n"
    "the answers do not cover ends it, with the dialog's title and text on standard\n"
    "error. A run that was killed or failed half-way is finished by running the same\n"
    "command again. What each run did is appended to setup.log in the prefix.\n"
    "\n"
    "Exit status: 0 installed, or left at the user's request; 1 the installation\n"
    "failed, or another Setup still ran; 2 wrong usage, or a dialog that was not\n"
    "answered; 3 programs that must be closed still ran.\n";

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The answers of an unattended installation with the common options: go on
// everywhere, leave at the end.
std::string ScriptFor(const std::string& mode, const std::string& destination) {
  bool reset = mode == "reset" || mode == "reset-samples";
  bool samples = mode == "samples" || mode == "reset-samples";
  std::string s;
  // Every dialog here answers at once; one left waiting is not answered.
  s += "timeout 2000\n";
  s += "dialog #100\n  click 1\n";
  s += "dialog #112\n  check 201 " + std::string(reset ? "1" : "0") + "\n  check 202 " +
       (samples ? "1" : "0") + "\n  click 1\n";
  if (!destination.empty()) s += "dialog #300\n  set 301 " + Quoted(destination) + "\n  click 1\n";
  else s += "dialog #300\n  click 1\n";
  s += "dialog #500\n  wait\n";
  s += "dialog #105\n  click 4\n";
  s += "dialog #400\n  click 1\n";
  return s;
}

const cli::Program kProgram = {"SETUP.EXE", kUsage, 2};

int Usage(const char* problem) { return cli::UsageError(kProgram, problem); }

// One Setup at a time on an installation: two at once would unload each
// other's counters and copy over each other's files.
constexpr char kSetupMutex[] = "VantoriaSetup";
constexpr int kDefaultSetupWaitSeconds = 600;

bool Seconds(const char* text, int* out) {
  if (!text || !*text) return false;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || value > 86400) return false;
    value = value * 10 + (*p - '0');
  }
  if (value > 86400) return false;
  *out = static_cast<int>(value);
  return true;
}

// Takes the installation's Setup lock, waiting (and saying so) while another
// Setup holds it. False when it could not be had; the reason is said.
bool TakeSetupLock(int waitSeconds, platform::NamedMutexHandle* lock) {
  if (!platform::EnsurePrefixLayout() ||
      platform::CreateNamedMutex(kSetupMutex, lock) != platform::kOk) {
    fprintf(stderr, "setup: cannot set up the installation's Setup lock: %s\n",
            platform::ErrorText(platform::LastError()).c_str());
    return false;
  }
  uint32_t got = platform::WaitForNamedMutex(*lock, 0);
  if (got == platform::kWaitTimeout && waitSeconds > 0) {
    fprintf(stderr,
            "setup: another Setup is running on this installation; waiting for it to end "
            "(at most %d s)\n",
            waitSeconds);
    got = platform::WaitForNamedMutex(*lock, static_cast<uint32_t>(waitSeconds) * 1000u);
  }
  if (got == platform::kWaitObject0 || got == platform::kWaitAbandoned) return true;
  if (got == platform::kWaitTimeout) {
    fprintf(stderr,
            "setup: another Setup is still running on this installation; nothing was done "
            "(try again when it has ended)\n");
  } else {
    fprintf(stderr, "setup: cannot take the installation's Setup lock: %s\n",
            platform::ErrorText(platform::LastError()).c_str());
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setupkit::RunnerOptions runner;
  runner.programName = "setup";
  std::string answersFile, mode, destination;
  bool haveMode = false;
  int waitForPrograms = 0, waitForSetup = kDefaultSetupWaitSeconds;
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
    } else if (args.Is("--wait-for-programs") || args.Is("--wait-for-setup")) {
      bool programs = args.Is("--wait-for-programs");
      if (!Seconds(args.Value(), programs ? &waitForPrograms : &waitForSetup))
        return Usage(programs ? "--wait-for-programs takes a number of seconds (0 to 86400)"
                              : "--wait-for-setup takes a number of seconds (0 to 86400)");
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
  options.unattended = runner.unattended;
  options.waitForProgramsSeconds = waitForPrograms;
  platform::NamedMutexHandle lock = nullptr;
  if (!TakeSetupLock(waitForSetup, &lock)) {
    platform::CloseNamedMutex(lock);
    return setup::kSetupFailed;
  }
  int result = setupkit::RunInstaller(runner, [&] { return setup::RunSetup(options); });
  platform::ReleaseNamedMutex(lock);
  platform::CloseNamedMutex(lock);
  return result;
}
