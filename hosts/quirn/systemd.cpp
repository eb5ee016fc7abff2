/*
 * Turns the sockets systemd passes at start-up into Listener records, and passes state strings
 * back to the service manager.
 */
#include "hosts/quirn/systemd.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstdlib>
#include <cstring>

namespace quirn {

int InheritedListeners(uint16_t securePort, std::vector<Listener>* out, std::string* error) {
  char** names = nullptr;
  int count = sd_listen_fds_with_names(1, &names);
  if (count <= 0) return 0;
  int result = count;
  for (int i = 0; i < count; ++i) {
    int fd = SD_LISTEN_FDS_START + i;
    std::string name = names && names[i] ? names[i] : "";
    Listener listener;
    // Once one descriptor fails, the rest are no longer checked or added, but the loop runs on so
    // that each name is freed.
    if (result > 0 && (sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0 || !DescribeListener(fd, &listener))) {
      *error = "the socket handed over as descriptor " + std::to_string(fd) + (name.empty() ? "" : " (" + name + ")") +
               " is not a listening TCP socket";
      result = -1;
    }
    if (result > 0) {
      listener.fd = fd;
      // With securePort 443, a socket named "web" on port 443 is secure, while one named "http"
      // there is not.
      listener.secure = name == "https" || (name != "http" && listener.port == securePort);
      out->push_back(listener);
    }
    if (names) free(names[i]);
  }
  free(names);
  return result;
}

void NotifyServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

}  // namespace quirn
