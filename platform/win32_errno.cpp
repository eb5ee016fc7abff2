// POSIX errors turned into Win32 result codes.
#include "platform/win32_errno.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

Status MissingStatus(const std::string& native) {
  size_t slash = native.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
}

Status StatusFromErrno(int err, const std::string& native, Status existsCode) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return MissingStatus(native);
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    case EEXIST:
      return existsCode;
    case ENOTEMPTY:
      return kDirNotEmpty;
    case ENAMETOOLONG:
      return kFilenameTooLong;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case ENOMEM:
      return kNotEnoughMemory;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EBUSY:
    case ETXTBSY:
      return kSharingViolation;
    case EINVAL:
      return kInvalidParameter;
    case EBADF:
      return kInvalidHandle;
    case ENOTSUP:
      return kNotSupported;
    default:
      return kGenFailure;
  }
}

}  // namespace platform
