// Internal to platform/: turning a failed POSIX call into the Win32 result
// code callers compare against.
#pragma once
#include <string>

#include "platform/status.h"

namespace platform {

// Codes that only this layer produces (their texts are in errors.cpp).
constexpr Status kTooManyOpenFiles = 4;
constexpr Status kGenFailure = 31;
constexpr Status kSharingViolation = 32;
constexpr Status kDiskFull = 112;
constexpr Status kEnvVarNotFound = 203;

// 2 when the folder that would hold `native` exists, 3 when it does not.
Status MissingStatus(const std::string& native);

// The code for `err` (an errno value) from an operation on `native`.
// ENOENT gives 2 or 3 as MissingStatus; EEXIST gives `existsCode` (183 for
// directories, 80 for files).
Status StatusFromErrno(int err, const std::string& native, Status existsCode = kAlreadyExists);

}  // namespace platform
