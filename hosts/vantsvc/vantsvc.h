// vantsvc's parts (internal): the options the command line gives, and the
// actions: serving (serve.cpp), running in the background (daemon.cpp),
// registration (register.cpp) and the client calls (control.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "include/server_host.h"
#include "platform/status.h"

namespace vantsvc {

enum class Action { None, Register, Run, Start, Stop, Status, Flush, Reload };
enum class OnFlush { Accept, Refuse, Stop, Pending };

struct Options {
  Action action = Action::None;
  std::string name = server_host::kServiceName;
  std::string image;
  OnFlush onFlush = OnFlush::Accept;
  uint32_t moves = 0;
  uint32_t waitHint = 10;
  std::string log;
  long lifetime = 0;
  bool local = false;  // a control for this node only
};

// "error N: text".
std::string ErrorText(platform::Status code);
const char* StateName(uint32_t state);   // as the log says it: "start pending"
const char* StateWords(uint32_t state);  // as a person says it: "starting"

// What the service tells the caller of --start once it has set up: the
// result and whether it was the log that failed.
struct Readiness {
  platform::Status status;
  int log;
};

// Says why the service is not running; returns 1.
int NotRunning(const Options& options, const Readiness& readiness);

// Serves until stopped, signalled or out of lifetime. `ready` (-1: none)
// receives the Readiness, then is closed.
int Serve(const Options& options, int ready);
// Runs the service in a child of its own and returns once it answers (or
// could not start).
int Start(const Options& options);
// Writes the service's key below the services key.
int Register(const Options& options);
// Sends `control` to the running service (the stop control waits for it).
int Control(const Options& options, uint32_t control);
// Prints the running service's state.
int Status(const Options& options);
// Has the running server read its configuration again (SIGHUP) and prints
// what that applied.
int Reload(const Options& options);

}  // namespace vantsvc
