// Running under systemd: the sockets a socket unit hands over (LISTEN_FDS,
// so that ports 80 and 443 need no privileges in the server) and the
// state the service tells the manager (Type=notify). Outside systemd there
// are no sockets and nothing is told.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/quirn/listeners.h"

namespace quirn {

// The sockets handed over to this process. A socket named "https"
// (FileDescriptorName=) is for HTTPS, one named "http" for HTTP; an
// unnamed one is for HTTPS when it listens on `securePort`, else for
// HTTP. 0 when none were handed over; -1 with *error when one is not a
// listening TCP socket. The environment variables are cleared, so that a
// program the server starts does not take them for its own.
int InheritedListeners(uint16_t securePort, std::vector<Listener>* out, std::string* error);

// Tells the service manager `state` ("READY=1", "RELOADING=1",
// "STOPPING=1", "STATUS=..."), when there is one to tell.
void NotifyServiceManager(const std::string& state);

}  // namespace quirn
