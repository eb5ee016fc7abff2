// uninst.exe (installed as uninstall.exe in the destination directory):
// removes what setup installed. It reads the setup.inf setup left in the
// destination's SETUP folder to know which files it copied.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hosts/uninst/removal.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "setup/run_state.h"
#include "setup/running_programs.h"
#include "setup/setup_log.h"
#include "setupkit/setupkit.h"
#include "tools/cli/cli.h"

namespace {

constexpr int kExitRemoved = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoInstallation = 3;
constexpr int kExitRunning = 4;

// %s: the name it was started by, uninst.exe in the distribution and
// uninstall.exe once installed.
constexpr char kUsage[] =
    "Usage: %s [--dry-run] [--yes] [--install-dir DIR] [--remove-configuration]\n"
    "\n"
    "Removes Vantoria from the installation in VANTORIA_PREFIX: stops the service,\n"
    "unloads its counters, and removes the service registration, its event-log\n"
    "source and performance key, the File Manager extension entry in winfile.ini,\n"
    "the program group \"Vantoria\", and the programs, libraries and help that\n"
    "Setup copied into the system directory, with its own files in the\n"
    "destination directory (README.TXT, README.ICO, SETUP\\, uninstall.exe).\n"
    "\n"
    "What is yours stays: the documents and sample scripts in the destination\n"
    "directory, every ACL file, and the configuration (the service's Parameters\n"
    "key, with the realms and users, and Setup's setup-previous.reg in the prefix,\n"
    "an export of it that holds the password hashes) for a later installation.\n"
    "\n"
    "The files are those listed in SETUP\\setup.inf of the destination directory.\n"
    "\n"
    "  --install-dir DIR       the destination directory Setup installed into\n"
    "                          (default: this program's folder, else where Setup\n"
    "                          last installed, else the default server's directory)\n"
    "  --dry-run               list what would be removed; change nothing\n"
    "  --yes                   do not ask (needed without a terminal)\n"
    "  --remove-configuration  remove the configuration as well: the service's\n"
    "                          Parameters key, setup-previous.reg and setup-state\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 removed (or listed), 1 something could not be removed,\n"
    "2 bad arguments or not confirmed, 3 no installation found, 4 a program or\n"
    "the service that must be closed still runs.\n";

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir;
}

bool HasInf(const std::string& dir) {
  return !dir.empty() && platform::FileExists((dir + "SETUP\\setup.inf").c_str());
}

std::string OwnProgram() {
  char own[platform::kMaxPath];
  uint32_t n = platform::GetOwnProgramPath(own, sizeof own);
  return n > 0 && n < sizeof own ? own : "";
}

std::string DefaultServerDirectory() {
  platform::ScopedRegKey key;
  const char* path = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap\\Default";
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, path, key.out()) != platform::kOk)
    return "";
  char value[platform::kMaxPath] = "";
  uint32_t size = sizeof value - 1;
  bool ok = platform::RegQueryValue(key.get(), "Directory", nullptr, value, &size) == platform::kOk;
  return ok ? std::string(value, strnlen(value, size)) : "";
}

// The destination: given, this program's folder, where Setup last
// installed, or the default server's.
bool FindInstallDirectory(const std::string& given, const std::string& own, std::string* out) {
  if (!given.empty()) {
    *out = WithSlash(given);
    return HasInf(*out);
  }
  std::string ownFolder = own.substr(0, own.find_last_of("\\/") + 1);
  setup::RunState state;
  setup::LoadRunState(&state);
  for (const std::string& candidate :
       {ownFolder, state.destination, WithSlash(DefaultServerDirectory())}) {
    if (HasInf(candidate)) {
      *out = candidate;
      return true;
    }
  }
  return false;
}

bool Confirm() {
  if (!isatty(STDIN_FILENO)) return false;
  printf("Remove Vantoria from the installation in %s? [y/N] ", platform::PrefixDir().c_str());
  fflush(stdout);
  char answer[16] = "";
  if (!fgets(answer, sizeof answer, stdin)) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "uninstall.exe";
  name.erase(0, name.find_last_of('/') + 1);
  std::string usage(sizeof kUsage + name.size(), '\0');
  usage.resize(snprintf(&usage[0], usage.size(), kUsage, name.c_str()));
  const cli::Program program = {name.c_str(), usage.c_str(), kExitUsage};
  int status;
  if (cli::StandardOptions(program, argc, argv, &status)) return status;

  uninst::Options options;
  std::string given;
  bool yes = false;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.Is("--dry-run")) {
      options.dryRun = true;
    } else if (args.Is("--yes")) {
      yes = true;
    } else if (args.Is("--remove-configuration")) {
      options.removeConfiguration = true;
    } else if (args.Is("--install-dir")) {
      const char* dir = args.Value();
      if (!dir || !*dir) return cli::UsageError(program, "--install-dir needs a directory");
      if (!cli::TypedPath(program, dir, &given)) return kExitUsage;
    } else if (args.IsOption()) {
      return cli::UnknownOption(program, args.arg());
    } else {
      return cli::UsageError(program, std::string("unexpected argument \"") + args.arg() + "\"");
    }
  }

  std::string own = OwnProgram();
  if (!FindInstallDirectory(given, own, &options.installDirectory)) {
    fprintf(stderr, "%s: no installation found: %s has no SETUP\\setup.inf (give --install-dir)\n",
            name.c_str(),
            given.empty() ? "neither this program's folder nor the server's directory" : given.c_str());
    return kExitNoInstallation;
  }
  std::string inf = options.installDirectory + "SETUP\\setup.inf";
  if (!setupkit::FOpenInf(inf.c_str())) {
    fprintf(stderr, "%s: %s\n", name.c_str(), setupkit::InfError().c_str());
    return kExitNoInstallation;
  }
  std::vector<std::string> running = setup::RunningPrograms();
  if (!running.empty()) {
    fprintf(stderr, "%s: %s is running; close it first\n", name.c_str(), running[0].c_str());
    return kExitRunning;
  }
  if (!options.dryRun && !yes && !Confirm()) {
    fprintf(stderr, "%s: not confirmed; nothing was removed (--yes removes without asking)\n",
            name.c_str());
    return kExitUsage;
  }
  std::vector<uninst::Outcome> done;
  bool ran = uninst::Uninstall(options, &done);
  int failures = 0;
  for (const uninst::Outcome& o : done) {
    if (o.problem.empty()) {
      printf("%s %s\n", options.dryRun ? "would remove" : "removed", o.what.c_str());
    } else {
      ++failures;
      fprintf(stderr, "%s: %s: %s\n", name.c_str(), o.what.c_str(), o.problem.c_str());
    }
  }
  if (!ran) {
    fprintf(stderr, "%s: the service Vantoria is still running; nothing was removed\n", name.c_str());
    return kExitRunning;
  }
  if (!options.dryRun) {
    setup::SetupLog("== %s removed Vantoria from %s (%d could not be removed)", name.c_str(),
                    options.installDirectory.c_str(), failures);
    if (options.removeConfiguration) {
      printf("Your documents, samples and ACL files were left in place.\n");
    } else {
      printf("Your documents, samples, ACL files and configuration were left in place.\n");
      std::string previous = setup::SnapshotFilePath();
      if (platform::FileExists(previous.c_str()))
        printf("%s still holds the configuration before the last Setup, the realms' password\n"
               "hashes included; --remove-configuration removes it with the configuration.\n",
               previous.c_str());
    }
  }
  return failures ? kExitIncomplete : kExitRemoved;
}
