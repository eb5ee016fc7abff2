// vantsvc: stands where the Vantoria web server stands as a service. It is
// registered in the installation's registry as the service "Vantoria",
// answers the control 128 (flush the ACL cache) and status queries on the
// service's socket, and can be told to behave as a server that refuses the
// control, stops on it, or stays pending, so that the editor's handling of
// each can be seen.
// This file holds the command line.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "hosts/vantsvc/vantsvc.h"
#include "include/server_host.h"
#include "platform/service.h"
#include "tools/cli/cli.h"

namespace vantsvc {
namespace {

constexpr char kUsage[] =
    "Usage: vantsvc ACTION [OPTION]...\n"
    "The Vantoria service of the current installation (VANTORIA_PREFIX): whether it\n"
    "runs and where, its controls, and a stand-in for the server.\n"
    "\n"
    "Actions:\n"
    "  --status            say whether the service runs and, for the server, its\n"
    "                      address\n"
    "  --flush             have the running service empty its ACL cache (the\n"
    "                      control 128), so that changed File and Browse ACLs and\n"
    "                      passwords take effect; on a node of a farm (a\n"
    "                      registry.conf in the prefix) every other node hears it\n"
    "                      too, through the database\n"
    "  --reload            have the running server read its configuration again\n"
    "                      (SIGHUP) and say what took effect\n"
    "  --stop              stop the running service and wait until it has stopped\n"
    "  --register          register the service in the registry (ImagePath, Type,\n"
    "                      Start, ErrorControl, DisplayName, ObjectName)\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Options:\n"
    "  --name NAME         the service (default Vantoria)\n"
    "  --image PATH        with --register: the ImagePath (default: this program)\n"
    "  --local             with --flush: this node only\n"
    "\n"
    "The stand-in, for tests and demonstrations: this program answering as the\n"
    "service, without serving HTTP.\n"
    "  --run               run it in the foreground until it is stopped\n"
    "  --start             run it in the background; returns once it answers\n"
    "  --on-flush MODE     how it answers the control 128:\n"
    "                        accept   flush and stay running (the default)\n"
    "                        refuse   refuse the control (error 1061)\n"
    "                        stop     accept it and stop\n"
    "                        pending  accept it and report \"continue pending\";\n"
    "                                 while pending it refuses every control but\n"
    "                                 stop and interrogate (error 1061)\n"
    "  --moves N           with pending: the checkpoint moves at each of the next N\n"
    "                      status queries, then the service is running again;\n"
    "                      0 (the default) keeps it pending for good\n"
    "  --wait-hint MS      the wait hint reported while pending (default 10)\n"
    "  --log FILE          append one line per request it answers\n"
    "  --lifetime SECONDS  stop by itself after this long\n"
    "\n"
    "Exit status: 0 done, 1 the request failed (or the prefix holds no\n"
    "installation), 2 bad arguments.\n";

const cli::Program kProgram = {"vantsvc", kUsage, 2};

bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
  if (!text || !*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

int Usage(const std::string& problem) { return cli::UsageError(kProgram, problem); }

}  // namespace
}  // namespace vantsvc

int main(int argc, char** argv) {
  using namespace vantsvc;
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  Options options;
  auto setAction = [&](Action action) {
    if (options.action != Action::None) return false;
    options.action = action;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    unsigned long number = 0;
    if (arg == "--register" || arg == "--run" || arg == "--start" || arg == "--stop" ||
               arg == "--status" || arg == "--flush" || arg == "--reload") {
      Action a = arg == "--register" ? Action::Register
                 : arg == "--run"    ? Action::Run
                 : arg == "--start"  ? Action::Start
                 : arg == "--stop"   ? Action::Stop
                 : arg == "--status" ? Action::Status
                 : arg == "--reload" ? Action::Reload
                                     : Action::Flush;
      if (!setAction(a)) return Usage("only one action at a time");
    } else if (arg == "--local") {
      options.local = true;
    } else if (arg == "--name") {
      if (!value(&v) || !*v) return Usage("--name needs a service name");
      options.name = v;
    } else if (arg == "--image") {
      if (!value(&v) || !*v) return Usage("--image needs a path");
      options.image = v;
    } else if (arg == "--on-flush") {
      if (!value(&v)) return Usage("--on-flush needs accept, refuse, stop or pending");
      std::string mode = v;
      if (mode == "accept") options.onFlush = OnFlush::Accept;
      else if (mode == "refuse") options.onFlush = OnFlush::Refuse;
      else if (mode == "stop") options.onFlush = OnFlush::Stop;
      else if (mode == "pending") options.onFlush = OnFlush::Pending;
      else return Usage("unknown --on-flush mode '" + mode + "'");
    } else if (arg == "--moves") {
      if (!value(&v) || !ParseNumber(v, 1000000, &number)) return Usage("--moves needs a number");
      options.moves = static_cast<uint32_t>(number);
    } else if (arg == "--wait-hint") {
      if (!value(&v) || !ParseNumber(v, 600000, &number)) return Usage("--wait-hint needs milliseconds");
      options.waitHint = static_cast<uint32_t>(number);
    } else if (arg == "--log") {
      if (!value(&v) || !*v) return Usage("--log needs a file");
      options.log = v;
      if (v[0] != '/') {
        // The service keeps writing after the caller has moved on.
        char here[4096];
        if (getcwd(here, sizeof here)) options.log = std::string(here) + "/" + v;
      }
    } else if (arg == "--lifetime") {
      if (!value(&v) || !ParseNumber(v, 86400 * 365, &number) || number == 0)
        return Usage("--lifetime needs a number of seconds");
      options.lifetime = static_cast<long>(number);
    } else if (arg == "--" || arg[0] != '-' || arg == "-") {
      return Usage("no operands are taken");
    } else {
      return cli::UnknownOption(kProgram, arg.c_str());
    }
  }
  if (options.action == Action::None) return Usage("no action given");
  if (options.local && options.action != Action::Flush) return Usage("--local goes with --flush");
  // The service is an installation's: a mistyped prefix gets no registry.
  if (!cli::RequireInstallation(kProgram)) return 1;
  switch (options.action) {
    case Action::None: break;
    case Action::Register: return Register(options);
    case Action::Run: return Serve(options, -1);
    case Action::Start: return Start(options);
    case Action::Stop: return Control(options, platform::kControlStop);
    case Action::Status: return Status(options);
    case Action::Flush: return Control(options, server_host::kControlFlushAclCache);
    case Action::Reload: return Reload(options);
  }
  return 2;
}
