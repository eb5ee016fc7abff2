// The calling thread's last error.
#include "platform/status.h"

namespace platform {

namespace {
thread_local Status lastError = kOk;
}

Status LastError() { return lastError; }
void SetLastError(Status code) { lastError = code; }

}  // namespace platform
