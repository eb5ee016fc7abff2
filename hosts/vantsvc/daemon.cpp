// vantsvc in the background: the service in a child of its own, away from
// the caller's terminal, which waits until it answers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "hosts/vantsvc/vantsvc.h"
#include "platform/registry.h"

namespace vantsvc {

int Start(const Options& options) {
  platform::RegResetConnection();  // no database connection crosses the fork
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    perror("vantsvc: pipe");
    return 1;
  }
  pid_t child = fork();
  if (child < 0) {
    perror("vantsvc: fork");
    return 1;
  }
  if (child == 0) {
    close(pipeFds[0]);
    setsid();
    // Nothing of the caller's terminal or pipes stays with the service.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    _exit(Serve(options, pipeFds[1]));
  }
  close(pipeFds[1]);
  Readiness readiness{~platform::kOk, 0};
  ssize_t n;
  do {
    n = read(pipeFds[0], &readiness, sizeof readiness);
  } while (n < 0 && errno == EINTR);
  close(pipeFds[0]);
  if (n != sizeof readiness) {
    fprintf(stderr, "vantsvc: the service did not start\n");
    return 1;
  }
  if (readiness.status != platform::kOk) return NotRunning(options, readiness);
  return 0;
}

}  // namespace vantsvc
