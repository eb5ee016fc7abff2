// The running program's own path, in the form a Windows program sees.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/win32_errno.h"

namespace platform {

uint32_t GetOwnProgramPath(char* out, uint32_t size) {
  char native[4096];
  ssize_t n = readlink("/proc/self/exe", native, sizeof native - 1);
  if (n <= 0) {
    SetLastError(StatusFromErrno(errno, "/proc/self/exe"));
    return 0;
  }
  native[n] = '\0';
  char shown[4096];
  uint32_t length = DisplayPath(native, shown, sizeof shown);
  if (length >= sizeof shown) {
    SetLastError(kFilenameTooLong);
    return 0;
  }
  if (out && size > 0) {
    uint32_t copy = length < size - 1 ? length : size - 1;
    memcpy(out, shown, copy);
    out[copy] = '\0';
  }
  return length;
}

}  // namespace platform
